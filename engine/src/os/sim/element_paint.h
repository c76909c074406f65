#pragma once
// What a stand-in window shows of its controls, as Windows draws them: frames for fields, buttons
// and lists, names and values in the window's font, the selection and the check marks. Read from
// the window's element tree at every capture, so a value typed or an item selected changes the
// pixels of its rectangle as a real window redraws. A paint of the scene wins: an element a scene
// paint overlaps is left to the paint.

#include <vector>

#include "os/sim/pixels.h"
#include "os/windows.h"

namespace talvoro::os::sim {

// In window coordinates (0, 0 the window's top-left corner), to be drawn before the scene's own
// paints. `font` and `size` are the window's ("font", "font_size" in the scene; arial.ttf, 16).
std::vector<SimPaint> element_paints(WindowHandle window, const Rect& window_rect,
                                     const std::vector<SimPaint>& scene_paints);

}  // namespace talvoro::os::sim
