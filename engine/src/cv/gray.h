#pragma once
// The 8-bit gray form of a BGRA picture, shared by region finding and glyph recognition.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::cv {

// One byte per pixel, a rounded weighted mean in integers: (R 4899 + G 9617 + B 1868 + 8192) >> 14.
// `pixels` holds at least width x height x 4 bytes (blue, green, red, alpha).
std::vector<std::uint8_t> to_gray(std::span<const std::uint8_t> pixels, std::size_t width,
                                  std::size_t height);

}  // namespace talvoro::cv
