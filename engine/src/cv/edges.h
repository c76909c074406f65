#pragma once
// The edge map of region finding: an integer Canny detector without smoothing (Sobel, L1
// magnitude, non-maximum suppression, hysteresis) and the 3 x 3 dilation of its result.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::cv {

inline constexpr std::uint8_t kEdgeOn = 255;

// One byte per pixel of the gray picture: 255 on an edge, 0 elsewhere.
std::vector<std::uint8_t> canny_edges(std::span<const std::uint8_t> gray, std::size_t width,
                                      std::size_t height);

// Each pixel becomes the maximum of its 3 x 3 neighbourhood; neighbours outside are ignored.
std::vector<std::uint8_t> dilate3x3(std::span<const std::uint8_t> map, std::size_t width, std::size_t height);

}  // namespace talvoro::cv
