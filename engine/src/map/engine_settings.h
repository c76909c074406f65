#pragma once
// The engine's own settings: capture rates, pixel-vision switches and the element source, applied
// at start-up and again whenever the user changes them; and two small window services.

#include <string_view>

#include "map/engine_state.h"

namespace talvoro::map {

// Reads the settings afresh; a change of a pixel-vision switch makes the map stale.
void apply_capture_settings(Engine& engine);

// "vision" reads the screen from pixels only, anything else through UI Automation.
void set_element_source(Engine& engine, std::string_view name);

// Reads the window for the next 90 s even when it is covered.
void keep_window_in_map(Engine& engine, WindowHandle window);

// The window's process runs as administrator while this program does not.
bool window_process_elevated(Engine& engine, WindowHandle window);

}  // namespace talvoro::map
