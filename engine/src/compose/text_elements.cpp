/*
 * Makes elements from what the role rules left over: free words become text and icon boxes become
 * icons. Both functions rely on apply_role_rules having run, since they read the used marks, the
 * changed kinds and the occupied list it leaves behind.
 */
#include "compose/text_elements.h"

#include <algorithm>

#include "compose/role_rules.h"

namespace talvoro::compose {

namespace {
// Two 20 by 20 icons shifted by 10 pixels share 200 of 600, or 0.33, and count as one; shifted by
// 14 they share 120 of 680, or 0.18, and both stay.
constexpr double kIconOverlapShare = 0.2;  // overlap over union above which a smaller icon repeats one
}

void add_text_elements(const std::vector<ComposeWord>& words, std::vector<ComposedElement>& elements) {
  if (words.empty()) return;
  std::uint64_t last = 0;
  for (const ComposeWord& w : words) last = std::max(last, w.line);
  // Indexed by line number, so numbers without words just leave empty entries.
  std::vector<std::vector<std::size_t>> lines(last + 1);
  for (std::size_t i = 0; i < words.size(); ++i) lines[words[i].line].push_back(i);
  std::vector<std::size_t> group;
  for (const std::vector<std::size_t>& line : lines) {
    for (std::size_t i : line) {
      if (words[i].used) {
        // A used word splits its line: free words before and after a button become two texts. An
        // empty group adds nothing.
        merge_words_into_text(words, group, elements);
      } else {
        group.push_back(i);
      }
    }
    merge_words_into_text(words, group, elements);
  }
}

void add_stray_icons(const std::vector<CandidateBox>& boxes, std::size_t contour_boxes,
                     const std::vector<ComposeWord>& words, const std::vector<cv::Box>& occupied,
                     std::vector<ComposedElement>& elements) {
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < contour_boxes && i < boxes.size(); ++i) {
    if (boxes[i].kind == kKindIcon) candidates.push_back(i);
  }
  // The larger of two overlapping icons has to be accepted first, as each candidate is compared
  // only with those already accepted.
  largest_first_order(candidates, std::span<const CandidateBox>(boxes));
  std::vector<const CandidateBox*> accepted;
  auto area = [](const CandidateBox& b) { return (b.x2 - b.x1) * (b.y2 - b.y1); };
  for (std::size_t i : candidates) {
    const CandidateBox& b = boxes[i];
    const bool on_word = std::ranges::any_of(words, [&](const ComposeWord& w) {
      return b.x1 < w.x2 && w.x1 < b.x2 && b.y1 < w.y2 && w.y1 < b.y2;
    });
    if (on_word) continue;
    if (std::ranges::any_of(occupied, [&](const cv::Box& o) { return inside_with_slack(b, o); })) continue;
    const bool repeats = std::ranges::any_of(accepted, [&](const CandidateBox* a) {
      const std::int64_t ox = std::min(b.x2, a->x2) - std::max(b.x1, a->x1);
      const std::int64_t oy = std::min(b.y2, a->y2) - std::max(b.y1, a->y1);
      const std::int64_t overlap = (ox < 1 || oy < 1) ? 0 : ox * oy;
      const std::int64_t together = area(b) + area(*a) - overlap;
      if (together != 0 && static_cast<double>(overlap) / static_cast<double>(together) > kIconOverlapShare)
        return true;
      // Catches a small icon inside a large one, whose share is low: 10 by 10 in 40 by 40 gives
      // only 0.06.
      return inside_with_slack(b, *a);
    });
    if (repeats) continue;
    ComposedElement e;
    e.role = "icon";
    e.x1 = b.x1;
    e.y1 = b.y1;
    e.x2 = b.x2;
    e.y2 = b.y2;
    elements.push_back(std::move(e));
    accepted.push_back(&b);
  }
}

}  // namespace talvoro::compose
