#pragma once
// Blocked applications are never shown to the agent: every part of their windows that is visible
// on screen (not covered by a window above) is painted black in each picture that is read by OCR
// or sent as a screenshot.

#include <cstdint>
#include <span>
#include <vector>

#include "map/engine_state.h"

namespace talvoro::read {

struct StackedWindow {
  map::MapRect frame;
  bool blocked = false;
};

// The user-visible top-level windows, top first, with their frames; minimised ones left out.
std::vector<StackedWindow> stacked_windows(const map::MapPorts& ports);

// Each blocked window's frame less the frames of the windows above it, as rectangles that do not
// overlap.
std::vector<map::MapRect> blocked_window_areas(const std::vector<StackedWindow>& top_first);

// Paints the areas black in a picture (3 or 4 bytes per pixel; a fourth byte is left alone) whose
// top-left pixel is at the origin on screen. True when any pixel was painted.
bool paint_black(std::span<std::uint8_t> pixels, int bytes_per_pixel, std::uint32_t width,
                 std::uint32_t height, std::int64_t origin_x, std::int64_t origin_y,
                 const std::vector<map::MapRect>& areas);

// The two together over the desktop the ports read.
bool hide_blocked_windows(const map::MapPorts& ports, std::span<std::uint8_t> pixels, int bytes_per_pixel,
                          std::uint32_t width, std::uint32_t height, std::int64_t origin_x,
                          std::int64_t origin_y);

}  // namespace talvoro::read
