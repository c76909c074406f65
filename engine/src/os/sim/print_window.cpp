#include "os/print_window.h"

#include "os/sim/desktop.h"
#include "os/sim/window_render.h"

namespace talvoro::os {

std::optional<std::vector<std::uint8_t>> print_window(WindowHandle window, std::int32_t width,
                                                      std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  bool fails = true;
  sim::desktop().with_window(window, [&](sim::SimWindow& w) {
    ++w.print_calls;
    fails = w.print_fails;
  });
  if (fails) return std::nullopt;
  std::vector<std::uint8_t> pixels = sim::render_window_pixels(window, width, height);
  if (pixels.empty()) return std::nullopt;
  return pixels;
}

}  // namespace talvoro::os
