#pragma once
// The background click of a UI Automation element, as a job on the "uia" worker: select or
// invoke items, a posted click for classic and Windows Forms buttons, the legacy default action for
// Store applications, else the Invoke, Toggle and SelectionItem patterns in turn.

#include <cstdint>

#include "catalogue/outcome.h"
#include "map/engine_state.h"
#include "os/windows.h"

namespace talvoro::act {

// The job's answer within 10 s: Done with what was done, NeedsFocus when the real mouse is needed,
// Failed with "OSError: …", "RuntimeError: UI Automation unavailable" or "TimeoutError: ".
tools::StepOutcome run_uia_click_job(map::Engine& engine, const map::LiveElement& element,
                                     std::uint32_t count);

// The window when it is a classic push button (or a Windows Forms button); none otherwise.
os::WindowHandle classic_button_window(os::WindowHandle window);

}  // namespace talvoro::act
