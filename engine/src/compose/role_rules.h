#pragma once
// The role rules of composition: every contour or detector box is judged once, smallest first with
// field-like boxes ahead, and becomes a button, edit, check box, icon or control, or is dropped.
// The words a box takes become its name or value and are marked used.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compose/orders.h"
#include "compose/words.h"
#include "cv/boxes.h"

namespace talvoro::compose {

inline constexpr std::uint8_t kKindBox = 0;
inline constexpr std::uint8_t kKindIcon = 1;
inline constexpr std::uint8_t kKindCheck = 2;
inline constexpr std::uint8_t kKindDetector = 3;

// A inside B, each edge allowed 2 pixels beyond B's.
template <typename A, typename B>
bool inside_with_slack(const A& a, const B& b) {
  constexpr std::int64_t kSlack = 2;
  return a.x1 >= b.x1 - kSlack && a.y1 >= b.y1 - kSlack && a.x2 <= b.x2 + kSlack && a.y2 <= b.y2 + kSlack;
}

// `boxes` is the working list (contour boxes first, then detector boxes); an unlabelled check box
// may turn into an icon there. Appends the elements made and their boxes to `occupied`.
void apply_role_rules(std::vector<CandidateBox>& boxes, std::vector<ComposeWord>& words, double scale,
                      bool whole_screen, std::vector<ComposedElement>& elements,
                      std::vector<cv::Box>& occupied);

}  // namespace talvoro::compose
