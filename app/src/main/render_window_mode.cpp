#include "main/render_window_mode.h"

#include <algorithm>
#include <chrono>

#include "config/switches.h"
#include "engine/engine_status.h"
#include "os/clock.h"
#include "ui/window/offscreen.h"

namespace talvoro {

namespace {

constexpr std::chrono::milliseconds kFirstMapWait{1500};

}  // namespace

int run_render_window(const std::vector<std::string>& all_args) {
  if (!render_demo_enabled()) {
    engine::start_engine();
    os::clock().sleep_for(kFirstMapWait);
  }
  auto option = std::find(all_args.begin(), all_args.end(), "--render-window");
  auto after = [&](std::ptrdiff_t n, const char* fallback) {
    return all_args.end() - option > n ? *(option + n) : std::string(fallback);
  };
  const bool dark = std::find(all_args.begin(), all_args.end(), "dark") != all_args.end();
  ui::render_ui_image(after(1, "overview"), after(2, "window.png"), dark);
  return 0;
}

}  // namespace talvoro
