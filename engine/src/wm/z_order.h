#pragma once
// Bringing a window forward past the system's foreground rules, and sending one to the back.

#include "os/windows.h"

namespace talvoro::wm {

// True when the window was brought to the foreground.
bool bring_to_front(os::WindowHandle w);
// True when the window was moved to the bottom of the z-order.
bool send_to_bottom(os::WindowHandle w);

}  // namespace talvoro::wm
