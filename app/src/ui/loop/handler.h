#pragma once
// The one handler of the UI loop: creates the windows and the tray on the first resume, turns
// window input into the widgets' input and draws a window on its redraw request, carries out the
// tray and its menu, and handles every UiEvent.

#include "os/ui.h"
#include "ui/loop/ui_app.h"
#include "ui/loop/ui_channel.h"

namespace talvoro::ui {

void handle_resumed(UiApp& app);
void handle_window_event(UiApp& app, const os::UiWindowEvent& event);
void handle_ui_event(UiApp& app, UiEvent event, os::UiLoopControl& loop);

// One event of the loop: the resume, a window event, or a wake-up that hands over everything
// queued on the channel, in order; events after an exit request are dropped.
void dispatch_loop_event(UiApp& app, UiChannel& channel, const os::UiLoopEvent& event,
                         os::UiLoopControl& loop);

// One frame of the window into its buffer and surface.
void draw_window_frame(UiApp& app, bool main);

// Relaunches the program with "app" and the wait for this process; false (logged, with an error
// box) when the new process does not start.
bool restart_program(UiApp& app);

}  // namespace talvoro::ui
