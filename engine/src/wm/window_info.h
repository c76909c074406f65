#pragma once
// Naming, placing and ordering windows: titles, classes, frames, the window really in front and
// the list of user-visible top-level windows. None of these fails: a failing system call gives the
// empty or fallback value.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/windows.h"

namespace talvoro::wm {

using os::Rect;
using os::WindowHandle;

inline constexpr std::size_t kTitleUnits = 512;
inline constexpr std::size_t kClassUnits = 256;
inline constexpr std::size_t kImagePathUnits = 1024;

std::string window_title(WindowHandle w);
std::string window_class_name(WindowHandle w);

// The visible frame: the DWM's extended frame bounds, else the window rectangle, else all zero.
Rect window_bounds(WindowHandle w);
// The client area in screen coordinates; none when it cannot be read.
std::optional<Rect> client_rect_on_screen(WindowHandle w);
// Width and height of the primary screen.
std::pair<std::int32_t, std::int32_t> screen_size();

// Chromium's inner windows, which stand in front of the real top-level window.
bool is_chrome_inner_window(WindowHandle w);
// The top-level window behind a Chromium inner window; w itself when none is found.
WindowHandle owner_top_window(WindowHandle w);
// The top-level window the user sees in front; none when there is no foreground window.
WindowHandle foreground_top_window();

// A window of this program (its window, the panel, the tray menu, message boxes), whichever copy
// of it shows the window: this process, or another process of the program's exe name on this
// desktop (a window application beside a headless server; they share the user's data folder).
// False for none.
bool is_own_window(WindowHandle w);

// The file name of an exe path that makes a process a copy of the program: lower-cased, without
// ".exe".
std::string program_name_of(std::string_view exe_name);

// Where keys and text meant for `window` arrive: an enabled window of its own in front (the modal
// Save As over its owner, a Find box just opened); while `window` is disabled because a modal
// dialog of its own waits, that dialog wherever it stands (the one in front when none is found);
// else `window` itself. A window that no longer exists or shows (a dialog just closed) stands
// for the window in front now, or while that is the closing dialog itself, for its owner; none
// when nothing that shows is left.
WindowHandle window_taking_keys(WindowHandle window);

// The top-level window enumeration's callback: appends w when it is one a user would see.
// Always asks the enumeration to go on.
bool collect_top_window(WindowHandle w, std::vector<WindowHandle>& list);
// Every such window, in z-order, top first.
std::vector<WindowHandle> list_top_windows();

}  // namespace talvoro::wm
