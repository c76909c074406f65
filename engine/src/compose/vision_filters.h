#pragma once
// Two small tests that keep noise out of the map and out of window choices: the read-outs of a
// game's performance overlay, and the windows of web browsers.

#include <cstddef>
#include <string_view>

#include "os/windows.h"

namespace talvoro::compose {

// The number of overlay tokens in the text ("FPS", "60 fps", "GPU 45%", "D3D12"); 0 when it is
// not overlay text.
std::size_t is_perf_overlay_text(std::string_view text);

// True when the window's program (lower-cased exe name) is one of the known browsers.
bool is_browser_window(os::WindowHandle window);
bool is_browser_app(std::string_view exe);

}  // namespace talvoro::compose
