#pragma once
// Which OCR lines the UI Automation tree already shows: a line is dropped where a named element
// of the same window, at the line's centre, holds its text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ocrtext/ocr_lines.h"

namespace talvoro::ocrtext {

struct OcrTextBox {
  std::string text;
  OcrBox box;
};

struct TreeTextBox {
  std::string name;
  std::string value;  // empty when the element has none
  std::uint64_t window = 0;
  OcrBox box;
  bool container = false;  // windows, panes, groups, lists and the like
};

// The indices of the items to keep, ascending.
std::vector<std::size_t> ocr_items_not_in_tree(std::uint64_t window, const std::vector<OcrTextBox>& items,
                                               const std::vector<TreeTextBox>& elements);

}  // namespace talvoro::ocrtext
