#pragma once
// The small parts of the launcher: texts of system strings, the failure of a start, waiting until
// a started program shows its window, and keeping a window opened in the background behind the
// user's windows.

#include <string>
#include <string_view>
#include <unordered_set>

#include "catalogue/outcome.h"
#include "map/engine_state.h"
#include "os/files.h"

namespace talvoro::launch {

// A system string as text, unpaired surrogates as U+FFFD; and that text lower-cased in full Unicode.
std::string os_text(std::u16string_view text);
std::string os_text_lower(std::u16string_view text);

// Failed "OSError: <the system's wording> (os error N)".
tools::StepOutcome os_error_failure(const os::FileError& error);

// A window the launcher never picks: click-through overlays and no-activate popups.
bool is_overlay_like(map::WindowHandle window);

// Puts the new window at the bottom of the z-order without activating it, giving the front back to
// the user's window when the new one took it; both moves happen while it is transparent.
void keep_window_behind(map::Engine& engine, map::WindowHandle user_window, map::WindowHandle window);

// The given window as soon as it exists with a title; otherwise the first new titled window of the
// program (`exe`, lower case) that was not there before the start; the given window at the deadline.
map::WindowHandle wait_for_app_window(map::Engine& engine,
                                      const std::unordered_set<map::WindowHandle>& before,
                                      const std::string& exe, map::WindowHandle window,
                                      double timeout_seconds);

}  // namespace talvoro::launch
