#pragma once
// Which parts of a window the scan reads again by OCR: the changed areas, widened and grown over
// the earlier lines they touch, and the earlier lines outside them that stay valid.

#include <cstddef>
#include <optional>
#include <vector>

#include "ocrtext/ocr_lines.h"

namespace talvoro::ocrtext {

struct OcrAreaPlan {
  std::vector<OcrBox> areas;      // no two overlap
  std::vector<std::size_t> keep;  // ascending indices of the earlier lines that stay
  bool operator==(const OcrAreaPlan&) const = default;
};

// `changed` absent: the whole window is read. An empty list (or one whose areas all lie outside)
// means nothing changed: no areas, every line kept.
OcrAreaPlan grow_ocr_areas(const OcrBox& window, const std::optional<std::vector<OcrBox>>& changed,
                           const std::vector<OcrBox>& line_boxes);

}  // namespace talvoro::ocrtext
