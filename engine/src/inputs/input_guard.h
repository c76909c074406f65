#pragma once
// The safety guard that runs before any generated input, and the guarded cursor move.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "os/windows.h"

namespace talvoro::inputs {

// The refusals, each an Aborted error with this message.
inline constexpr std::string_view kStoppedText =
    "stopped by the user (Ctrl+Esc). Wait until the user resumes talvoro";
inline constexpr std::string_view kBlockedForegroundText =
    "input refused: a blocked application (anti-cheat game) is in the foreground";
inline constexpr std::string_view kFailsafeText =
    "failsafe: mouse is in the top-left corner; move it away to re-enable control";
inline constexpr std::string_view kBlockedPointText =
    "input refused: target point belongs to a blocked application";
inline constexpr std::string_view kCancelledText = "the call was cancelled by its client";
inline constexpr std::string_view kOwnWindowText =
    "input refused: that window is Talvoro's own; it takes input only from the user";

// The refusal while the user has paused the agent (in the window, on the panel or the pill), the
// button named as the interface shows it.
std::string paused_text();

// Refuses while the emergency stop is on, while the user has paused the agent, once the tool call this thread
// works for was cancelled, while a blocked application is in front, and while the cursor stands within one
// pixel of the virtual screen's top-left corner; in that order.
Result<void> check_input_allowed();

// For the life of the scope, `cancelled` tells the guard on this thread whether the tool call it
// works for was cancelled (by the client, or with its session); nested scopes keep the outer test.
class ScopedCallCancel {
 public:
  explicit ScopedCallCancel(std::function<bool()> cancelled);
  ~ScopedCallCancel();
  ScopedCallCancel(const ScopedCallCancel&) = delete;
  ScopedCallCancel& operator=(const ScopedCallCancel&) = delete;

 private:
  std::function<bool()> previous_;
};

// For the life of the scope, real input on this thread carries the user's own command (a voice
// command pasted into the AI chat), not the agent's: the refusal of Talvoro's own windows, which
// holds the agent off them, does not apply.
class ScopedUserInput {
 public:
  ScopedUserInput();
  ~ScopedUserInput();
  ScopedUserInput(const ScopedUserInput&) = delete;
  ScopedUserInput& operator=(const ScopedUserInput&) = delete;

 private:
  bool previous_;
};

// Whether the tool call this thread works for was cancelled; false outside a call.
bool call_cancelled();

// The stop, the pause and the cancel test alone, for loops that check nothing else between their records
// (the steps of a drag, the waits of a held key).
Result<void> check_not_stopped();

// Whether the point is where the user's failsafe is: within one pixel of the virtual screen's
// top-left corner.
bool in_failsafe_corner(os::Point p);

// Where the agent's move, click, drag or wheel leaves the cursor it never goes into the failsafe
// corner, which only the user may use: a ValueError naming the point.
Result<void> check_not_failsafe_corner(os::Point p);

// Refuses input into a window of this program's own process (its window, the panel, the tray
// menu, its message boxes): only the user acts in them. None passes.
Result<void> check_not_own_window(os::WindowHandle window);

// What lies under the point takes the mouse input there: refused when its root window belongs to
// a blocked application or to this program.
Result<void> check_point_allowed(os::Point p);

// Keys and text of the real keyboard go to the window in front: the guard, then the refusal when
// that window is this program's own.
Result<void> check_keys_allowed();

// The guard, then a refusal when the point lies on a blocked application's window, then the move.
// A move the system refuses is an OSError with its reason. The cursor may stand over Talvoro's own
// windows (a highlight points the user at them); a button or wheel there is refused.
Result<void> move_cursor_guarded(std::int32_t x, std::int32_t y);

}  // namespace talvoro::inputs
