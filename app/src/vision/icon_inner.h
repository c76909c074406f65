#pragma once
// The second comparison of a stored icon with a crop of the screen. The correlation of the whole
// pictures compares shapes about each colour's own mean, so icons that differ only in colour, or
// whose shared frame is most of what they show, score alike. Their inner parts, without the outer
// fifth on each side, are compared as well, in shape and in colour.

#include <cstddef>
#include <cstdint>
#include <span>

#include "cv/pixel_key.h"

namespace talvoro::vision {

// A picture of 3 bytes per pixel, rows packed.
struct BgrView {
  std::span<const std::uint8_t> bytes;
  std::size_t width = 0, height = 0;
};

// The picture without its outer fifth (rounded down) on each side.
cv::Crop inner_part(BgrView picture);

// How well the stored picture's inner part appears in the crop's inner part: the lower of the
// best correlation (as match_template scores it) and the colour score, 1 less the distance of the
// mean colours over 255, where the mean of the crop is taken over the middle of its inner part.
// -1.0 when the stored inner part does not fit.
double inner_score(BgrView crop, BgrView stored);

}  // namespace talvoro::vision
