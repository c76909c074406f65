/*
 * Decides whether generated input may go out, returning success or the first refusal met. The
 * checks build on each other: check_not_stopped is the base, check_input_allowed adds the
 * foreground window and the cursor, and check_keys_allowed adds the program's own windows. Checks
 * of a target point stand apart, for callers that have one. Two thread-local values, set and
 * restored by the scope classes, tell the checks whether this thread's call was cancelled and
 * whether it acts for the user.
 */
#include "inputs/input_guard.h"

#include <string>

#include <fmt/format.h>

#include "blocklist/blocklist.h"
#include "config/presence_switch.h"
#include "config/switches.h"
#include "i18n/tr.h"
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

// A null window counts as not blocked, so having no foreground window is no refusal by itself.
bool blocked_window(os::WindowHandle w) {
  return w && blocklist::is_blocked_app(wm::window_app_name(w));
}

thread_local std::function<bool()> t_call_cancelled;
thread_local bool t_user_input = false;

}  // namespace

// The outer test is copied, not moved, because it must stay in force during this scope; a nested
// scope's own test is dropped.
ScopedCallCancel::ScopedCallCancel(std::function<bool()> cancelled) : previous_(t_call_cancelled) {
  if (!t_call_cancelled) t_call_cancelled = std::move(cancelled);
}

ScopedCallCancel::~ScopedCallCancel() {
  t_call_cancelled = std::move(previous_);
}

ScopedUserInput::ScopedUserInput() : previous_(t_user_input) {
  t_user_input = true;
}

// Restores the earlier value instead of false, so an inner scope that ends leaves the outer one in
// force.
ScopedUserInput::~ScopedUserInput() {
  t_user_input = previous_;
}

bool call_cancelled() {
  // Calling an empty std::function throws, so the test for one comes first.
  return t_call_cancelled && t_call_cancelled();
}

std::string paused_text() {
  return fmt::format(
      "talvoro is paused by the user (a click on the on-screen pill, or {} in the Talvoro window, resumes). "
      "Wait for the user.",
      i18n::tr("Продолжить"));
}

Result<void> check_not_stopped() {
  // The emergency stop comes before the user-input exception and so holds for the user's own
  // commands too; only the pause is waived for them.
  if (emergency_stopped()) return fail(aborted(kStoppedText));
  // The user's own command (a voice command) goes on while the agent is paused.
  if (!t_user_input && is_paused()) return fail(Error::permission(paused_text()));
  if (call_cancelled()) return fail(aborted(kCancelledText));
  return {};
}

bool in_failsafe_corner(os::Point p) {
  std::int32_t left = os::system_metric(os::SystemMetric::XVirtualScreen);
  std::int32_t top = os::system_metric(os::SystemMetric::YVirtualScreen);
  // The virtual screen can start at negative coordinates: with left -1920 and top 0, (-1919, 1) is
  // in the corner and (-1918, 0) is not.
  return p.x <= left + 1 && p.y <= top + 1;
}

Result<void> check_not_failsafe_corner(os::Point p) {
  if (!in_failsafe_corner(p)) return {};
  return fail(Error::value(fmt::format(
      "the point ({}, {}) is the user's failsafe corner; the agent may not move there", p.x, p.y)));
}

Result<void> check_input_allowed() {
  if (auto running = check_not_stopped(); !running) return running;
  if (blocked_window(wm::foreground_top_window())) return fail(aborted(kBlockedForegroundText));
  // A failed read counts as the corner itself.
  if (in_failsafe_corner(os::cursor_pos().value_or(os::Point{0, 0}))) return fail(aborted(kFailsafeText));
  return {};
}

Result<void> check_not_own_window(os::WindowHandle window) {
  if (!t_user_input && wm::is_own_window(window)) return fail(aborted(kOwnWindowText));
  return {};
}

Result<void> check_point_allowed(os::Point p) {
  os::WindowHandle under = os::window_from_point(p);
  if (!under) return {};
  os::WindowHandle root = os::ancestor(under, os::AncestorKind::Root);
  // Without a root the window itself is judged, so the block and own-window tests still have
  // something to look at.
  if (!root) root = under;
  if (blocked_window(root)) return fail(aborted(kBlockedPointText));
  return check_not_own_window(root);
}

Result<void> check_keys_allowed() {
  if (auto allowed = check_input_allowed(); !allowed) return allowed;
  return check_not_own_window(wm::foreground_top_window());
}

Result<void> move_cursor_guarded(std::int32_t x, std::int32_t y) {
  // The lock spans the checks and the move, so other input that takes it cannot come between them.
  InputLock lock = lock_real_input();
  if (auto allowed = check_input_allowed(); !allowed) return allowed;
  if (os::WindowHandle under = os::window_from_point({x, y})) {
    if (blocked_window(os::ancestor(under, os::AncestorKind::Root))) return fail(aborted(kBlockedPointText));
  }
  if (auto error = os::set_cursor_pos({x, y})) return fail(input_refused(*error));
  return {};
}

}  // namespace talvoro::inputs
