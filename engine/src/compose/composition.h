#pragma once
// Composition of what a pixel pass found: words and boxes become elements with roles, names and
// keys that stay the same from pass to pass.

#include <span>
#include <vector>

#include "compose/gone_store.h"
#include "compose/orders.h"
#include "compose/vision_element.h"
#include "compose/words.h"

namespace talvoro::compose {

struct ComposeInput {
  std::vector<ComposeWord> words;  // from the OCR lines, in their order
  std::span<const CandidateBox> contour_boxes;
  std::span<const CandidateBox> element_boxes;
  double scale = 1.0;
  bool whole_screen = false;
};

// The elements in reading order. `composed` (the previous pass's elements) and `gone` are
// updated: `composed` becomes a copy of the result.
std::vector<VisionElement> compose_found(ComposeInput input, std::vector<VisionElement>& composed,
                                         GoneElements& gone);

// The composed elements sorted by 12u-pixel bands of their tops, then by their left edges.
void reading_order(std::vector<ComposedElement>& elements, double scale);

}  // namespace talvoro::compose
