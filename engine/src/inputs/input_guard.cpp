#include "inputs/input_guard.h"

#include <string>

#include "blocklist/blocklist.h"
#include "config/presence_switch.h"
#include "inputs/real_input.h"
#include "os/input.h"
#include "os/windows.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::inputs {

namespace {

Error aborted(std::string_view text) {
  return Error{ErrorKind::Aborted, std::string(text)};
}

bool blocked_window(os::WindowHandle w) {
  return w && blocklist::is_blocked_app(wm::window_app_name(w));
}

thread_local std::function<bool()> t_call_cancelled;

}  // namespace

ScopedCallCancel::ScopedCallCancel(std::function<bool()> cancelled) : previous_(t_call_cancelled) {
  if (!t_call_cancelled) t_call_cancelled = std::move(cancelled);
}

ScopedCallCancel::~ScopedCallCancel() {
  t_call_cancelled = std::move(previous_);
}

bool call_cancelled() {
  return t_call_cancelled && t_call_cancelled();
}

Result<void> check_not_stopped() {
  if (emergency_stopped()) return fail(aborted(kStoppedText));
  if (call_cancelled()) return fail(aborted(kCancelledText));
  return {};
}

Result<void> check_input_allowed() {
  if (auto running = check_not_stopped(); !running) return running;
  if (blocked_window(wm::foreground_top_window())) return fail(aborted(kBlockedForegroundText));
  // A failed read counts as the corner itself.
  os::Point cursor = os::cursor_pos().value_or(os::Point{0, 0});
  std::int32_t left = os::system_metric(os::SystemMetric::XVirtualScreen);
  std::int32_t top = os::system_metric(os::SystemMetric::YVirtualScreen);
  if (cursor.x <= left + 1 && cursor.y <= top + 1) return fail(aborted(kFailsafeText));
  return {};
}

Result<void> move_cursor_guarded(std::int32_t x, std::int32_t y) {
  InputLock lock = lock_real_input();
  if (auto allowed = check_input_allowed(); !allowed) return allowed;
  if (os::WindowHandle under = os::window_from_point({x, y})) {
    if (blocked_window(os::ancestor(under, os::AncestorKind::Root))) return fail(aborted(kBlockedPointText));
  }
  if (auto error = os::set_cursor_pos({x, y})) return fail(input_refused(*error));
  return {};
}

}  // namespace talvoro::inputs
