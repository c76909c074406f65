#pragma once
// A stand-in window drawn on its own, as PrintWindow draws a window: its fill, paints and child
// windows, whatever covers it on screen.

#include <cstdint>
#include <vector>

#include "os/windows.h"

namespace talvoro::os::sim {

// BGRA rows of width x height, the window's top-left corner at (0, 0); black where the window
// draws nothing. Empty for an unknown window.
std::vector<std::uint8_t> render_window_pixels(WindowHandle window, std::int32_t width, std::int32_t height);

}  // namespace talvoro::os::sim
