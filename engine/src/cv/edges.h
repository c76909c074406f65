#pragma once
// The edge map of region finding: an integer Canny detector without smoothing (Sobel, L1
// magnitude, non-maximum suppression, hysteresis) and the 3 x 3 dilation of its result.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::cv {

inline constexpr std::uint8_t kEdgeOn = 255;

// The edges of a BGRA picture (gray as `to_gray` makes it): one byte per pixel, 255 on an edge,
// 0 elsewhere.
std::vector<std::uint8_t> canny_edges(std::span<const std::uint8_t> bgra, std::size_t width,
                                      std::size_t height);

// A binary map with one background cell around the picture: (width + 2) x (height + 2) cells,
// the picture's pixel (x, y) at cell (x + 1, y + 1).
struct FramedMap {
  std::vector<std::uint8_t> cells;
  std::size_t stride = 0;
  std::uint8_t at(std::int64_t x, std::int64_t y) const {
    return cells[static_cast<std::size_t>(y + 1) * stride + static_cast<std::size_t>(x + 1)];
  }
};

// 1 where any pixel of the 3 x 3 neighbourhood in `map` is on (neighbours outside ignored), else 0.
FramedMap dilate3x3(std::span<const std::uint8_t> map, std::size_t width, std::size_t height);

}  // namespace talvoro::cv
