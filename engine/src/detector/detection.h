#pragma once
// Detector boxes: the one form in which they travel through pixel vision, and the working form
// between decoding and overlap suppression.

#include <cstdint>

namespace talvoro::detector {

// Caller's pixel coordinates (the origin given to the run added); not clipped to the picture.
struct Detection {
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  double score = 0;  // the best class score, widened
  bool operator==(const Detection&) const = default;
};

// A candidate in input-tensor pixels.
struct DetectorBox {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

}  // namespace talvoro::detector
