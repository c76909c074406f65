/*
 * Converts four-byte pixels to gray bytes in fixed-point arithmetic.
 */
#include "cv/gray.h"

namespace talvoro::cv {

std::vector<std::uint8_t> to_gray(std::span<const std::uint8_t> pixels, std::size_t width,
                                  std::size_t height) {
  const std::size_t n = width * height;
  std::vector<std::uint8_t> gray(n);
  const std::uint8_t* p = pixels.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    const std::uint32_t b = p[0], g = p[1], r = p[2];
    // The weights sum to 16384, so white stays 255; adding 8192, half of that, rounds to nearest.
    gray[i] = static_cast<std::uint8_t>((r * 4899 + g * 9617 + b * 1868 + 8192) >> 14);
  }
  return gray;
}

}  // namespace talvoro::cv
