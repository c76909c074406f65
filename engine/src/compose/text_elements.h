#pragma once
// After the role rules: the words no control took become "text" elements, one per run of free
// words on a line, and the icon-like contour shapes that touch nothing become "icon" elements.

#include <cstddef>
#include <vector>

#include "compose/orders.h"
#include "compose/words.h"
#include "cv/boxes.h"

namespace talvoro::compose {

void add_text_elements(const std::vector<ComposeWord>& words, std::vector<ComposedElement>& elements);

// Candidates are the icon boxes among the first `contour_boxes` of the working list.
void add_stray_icons(const std::vector<CandidateBox>& boxes, std::size_t contour_boxes,
                     const std::vector<ComposeWord>& words, const std::vector<cv::Box>& occupied,
                     std::vector<ComposedElement>& elements);

}  // namespace talvoro::compose
