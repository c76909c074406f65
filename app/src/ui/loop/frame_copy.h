#pragma once
// The copy of a painted frame into a window's surface.

#include <cstddef>
#include <cstdint>

namespace talvoro::ui {

// Red, green, blue and alpha bytes to 0x00RRGGBB words, alpha dropped, `count` pixels.
void copy_rgba_to_xrgb(const std::uint8_t* rgba, std::uint32_t* out, std::size_t count);

}  // namespace talvoro::ui
