/*
 * Merges boxes in repeated passes, since a union can reach boxes that neither of its parts
 * overlapped.
 */
#include "cv/boxes.h"

#include <algorithm>

namespace talvoro::cv {

std::vector<Box> merge_overlapping_boxes(std::vector<Box> boxes) {
  for (;;) {
    std::vector<Box> out;
    out.reserve(boxes.size());
    bool merged = false;
    while (!boxes.empty()) {
      const Box taken = boxes.back();
      boxes.pop_back();
      auto hit =
          std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return boxes_overlap(taken, b); });
      if (hit == boxes.end()) {
        out.push_back(taken);
        continue;
      }
      *hit = Box{std::min(hit->x1, taken.x1), std::min(hit->y1, taken.y1), std::max(hit->x2, taken.x2),
                 std::max(hit->y2, taken.y2)};
      // The union stays in the list to be taken again, but is not compared with boxes already in
      // out; the next pass does that.
      merged = true;
    }
    if (!merged) return out;
    boxes = std::move(out);
  }
}

}  // namespace talvoro::cv
