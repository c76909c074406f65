#pragma once
// Which OCR text the UI Automation tree already shows: a line is dropped where a named element of
// the same window, at the line's centre, holds its text; of the other lines, a word is dropped
// where such an element, at the word's centre, carries that word or has its name in the line (for
// a line read without its words, the line is dropped where the element at its centre has).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ocrtext/ocr_lines.h"

namespace talvoro::ocrtext {

struct OcrTextBox {
  std::string text;
  OcrBox box;
  std::vector<OcrWord> words;  // none when the reading gave the line without its words
};

struct TreeTextBox {
  std::string name;
  std::string value;  // empty when the element has none
  std::uint64_t window = 0;
  OcrBox box;
  bool container = false;  // windows, panes, groups, lists and the like
};

// The items the tree does not show, in order: whole, or, where some of their words lie in elements
// that carry them, of the other words only (their text joined by blanks, their box around them).
std::vector<OcrTextBox> ocr_text_not_in_tree(std::uint64_t window, const std::vector<OcrTextBox>& items,
                                             const std::vector<TreeTextBox>& elements);

}  // namespace talvoro::ocrtext
