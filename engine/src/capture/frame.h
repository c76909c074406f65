#pragma once
// One desktop image and the rectangles readers ask for.

#include <cstdint>
#include <vector>

namespace talvoro::capture {

// 32-bit pixels in blue, green, red, alpha order, rows top to bottom, packed (stride width x 4).
struct Frame {
  std::vector<std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Pixels of the captured output, origin at its top-left corner; right and bottom exclusive.
struct PixelRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

// One byte per 64-px tile, row by row; nonzero means changed.
struct TileMask {
  std::vector<std::uint8_t> mask;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

inline constexpr std::int64_t kTileSize = 64;

}  // namespace talvoro::capture
