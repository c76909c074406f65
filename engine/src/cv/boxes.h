#pragma once
// Pixel rectangles: left and top inclusive, right and bottom exclusive.

#include <cstdint>
#include <vector>

namespace talvoro::cv {

struct Box {
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  bool operator==(const Box&) const = default;
};

// Strict overlap: boxes that only touch do not overlap.
inline bool boxes_overlap(const Box& a, const Box& b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// Joins overlapping boxes, directly or through a chain, into their union, in passes until a pass
// merges nothing. Each pass takes boxes from the end and merges a taken box into the first box
// still in the list that it overlaps.
std::vector<Box> merge_overlapping_boxes(std::vector<Box> boxes);

}  // namespace talvoro::cv
