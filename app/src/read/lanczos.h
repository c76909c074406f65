#pragma once
// Resampling of RGB or RGBA pictures with a Lanczos filter of radius 3, one pass per axis: vertical
// into 32-bit floats, then horizontal, rounded half away from zero and clamped. Every channel is
// resampled alike (alpha too: premultiply first where colours must not bleed out of clear pixels).

#include <cstdint>
#include <span>
#include <vector>

namespace talvoro::read {

// `channels` bytes per pixel, 3 or 4; rows packed. The RGB picture goes into `into`'s storage.
std::vector<std::uint8_t> resize_lanczos3(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height, std::uint32_t channels = 3,
                                          std::vector<std::uint8_t> into = {});

// The same from the desktop frame's blue, green, red and alpha bytes (alpha not read), giving RGB:
// the bytes resize_lanczos3 gives for the picture turned into RGB first.
std::vector<std::uint8_t> resize_lanczos3_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t new_width,
                                               std::uint32_t new_height, std::vector<std::uint8_t> into = {});

}  // namespace talvoro::read
