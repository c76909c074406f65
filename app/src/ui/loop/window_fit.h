#pragma once
// The main window kept inside the work area of its monitor: on a small screen or at a large scale
// its designed size may reach under the taskbar or past the screen's edge.

#include "os/ui.h"

namespace talvoro::ui {

// The frame shrunk to at most the work area's size and moved onto it, as little as it takes.
os::Rect fitted_frame(const os::Rect& frame, const os::Rect& work_area);

// Fits the window into the work area of the monitor it is on; a maximised or minimised window,
// or one whose place cannot be read, stays as it is.
void fit_into_work_area(os::WindowHandle window);

}  // namespace talvoro::ui
