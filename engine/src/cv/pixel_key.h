#pragma once
// Rectangle crops of screen pictures and the 64-bit keys by which caches recognise a crop they
// have seen before.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::cv {

struct Crop {
  std::vector<std::uint8_t> bytes;  // rows packed, 3 or 4 bytes per pixel
  std::size_t width = 0;
  std::size_t height = 0;
};

// The rectangle (right and bottom exclusive) of a BGRA picture of at least width x height x 4
// bytes, clamped to the picture, as 3 (blue, green, red) or 4 bytes per pixel. A rectangle
// outside the picture, or a buffer shorter than the picture, gives an empty crop.
Crop crop_pixels(std::span<const std::uint8_t> picture, std::size_t width, std::size_t height,
                 std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                 std::size_t bytes_per_pixel);

// SipHash-1-3 with zero keys over the byte count (8 bytes, little-endian) and then the bytes.
std::uint64_t hash_pixels(std::span<const std::uint8_t> bytes);

// The hash of the crop's half sample (the first three bytes of each pixel in even columns of even
// rows) with the width and height mixed in; 3 and 4 bytes per pixel give the same key.
std::uint64_t pixel_key(std::span<const std::uint8_t> crop, std::size_t width, std::size_t height,
                        std::size_t bytes_per_pixel);

}  // namespace talvoro::cv
