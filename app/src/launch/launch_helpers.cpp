#include "launch/launch_helpers.h"

#include <chrono>

#include "base/unicode.h"
#include "base/utf.h"
#include "os/clock.h"
#include "os/windows.h"
#include "wm/transparency.h"
#include "wm/z_order.h"

namespace talvoro::launch {

namespace {

using namespace std::chrono_literals;

bool has_title(map::Engine& engine, map::WindowHandle w) {
  return w != 0 && engine.ports.is_window(w) && !engine.ports.window_title(w).empty();
}

std::string program_of(map::Engine& engine, map::WindowHandle w) {
  return to_lower(engine.ports.window_app_name(w));
}

}  // namespace

std::string os_text(std::u16string_view text) {
  return utf16_to_utf8(text);
}

std::string os_text_lower(std::u16string_view text) {
  return to_lower(os_text(text));
}

tools::StepOutcome os_error_failure(const os::FileError& error) {
  return tools::StepOutcome::failed("OSError: " + error.text());
}

bool is_overlay_like(map::WindowHandle window) {
  std::int64_t ex = os::window_ex_style(os::WindowHandle(window));
  bool click_through = (ex & os::ex_style::kLayered) && (ex & os::ex_style::kTransparent);
  return click_through || (ex & os::ex_style::kNoActivate);
}

void keep_window_behind(map::Engine& engine, map::WindowHandle user_window, map::WindowHandle window) {
  os::WindowHandle w(window);
  {
    wm::ScopedTransparency hidden(w);
    // A blocked application gets its place back too: it was in front before the start.
    if (engine.ports.foreground_top_window() == window && user_window != 0 &&
        engine.ports.is_window(user_window))
      wm::bring_to_front(os::WindowHandle(user_window));
  }
  wm::ScopedTransparency hidden(w);
  if (os::is_iconic(w)) os::show_window(w, os::ShowCommand::ShowNoActivate);
  os::set_window_pos(w, os::kHwndBottom, 0, 0, 0, 0,
                     os::swp::kNoActivate | os::swp::kNoMove | os::swp::kNoSize);
  os::clock().sleep_for(50ms);
}

map::WindowHandle wait_for_app_window(map::Engine& engine,
                                      const std::unordered_set<map::WindowHandle>& before,
                                      const std::string& exe, map::WindowHandle window,
                                      double timeout_seconds) {
  const os::SteadyTime deadline = os::clock().now() + std::chrono::duration_cast<os::SteadyTime::duration>(
                                                          std::chrono::duration<double>(timeout_seconds));
  for (;;) {
    if (has_title(engine, window)) return window;
    if (os::clock().now() >= deadline) return window;
    std::vector<map::WindowHandle> candidates;
    if (map::WindowHandle front = engine.ports.foreground_top_window(); front != 0)
      candidates.push_back(front);
    for (map::WindowHandle w : engine.ports.top_windows()) candidates.push_back(w);
    for (map::WindowHandle c : candidates) {
      if (before.contains(c) || c == window || !has_title(engine, c) || is_overlay_like(c)) continue;
      if (program_of(engine, c) == exe) return c;
    }
    os::clock().sleep_for(100ms);
  }
}

}  // namespace talvoro::launch
