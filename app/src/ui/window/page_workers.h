#pragma once
// The pages' work that must not hold up the interface, each on a short-lived thread of its own:
// a yes/no question whose action then runs on the UI thread, and forced rescans of the screen.

#include <functional>
#include <optional>
#include <string>

#include "map/engine_state.h"
#include "os/windows.h"

namespace talvoro::ui {

struct UiApp;

// Asks the translated question in a yes/no box owned by the window, on a thread of its own; on
// yes the action runs once on the UI thread. A box that cannot be shown counts as no.
void confirm_then_run(std::string question, std::optional<os::WindowHandle> owner,
                      std::function<void(UiApp&)> action);

// Unless the agent is paused, a full scan of the screen map now (the process's engine when none
// is given); then a redraw of the window.
void rescan_and_redraw(map::Engine* engine);
// The same scan without the redraw.
void rescan_now(map::Engine* engine);

}  // namespace talvoro::ui
