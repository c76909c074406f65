#pragma once
// The screenshot's pixels: the desktop frame's blue, green, red and alpha bytes as red, green and
// blue, alpha dropped.

#include <cstddef>
#include <cstdint>
#include <span>

namespace talvoro::read {

// `rgb` holds 3 bytes for every 4 of `bgra`.
void bgra_to_rgb(std::span<const std::uint8_t> bgra, std::span<std::uint8_t> rgb);

}  // namespace talvoro::read
