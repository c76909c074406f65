#pragma once
// The screen map's choice of element source (UI Automation, or pixels only: "vision") and the two
// pixel-vision switches. Process-wide flags, all false until the engine starts.

#include <string_view>

namespace talvoro {

// Sets the process-wide vision-only flag for exactly "vision" and clears it for any other name.
// True when the flag changed (the map's last scan is then out of date).
bool set_element_source(std::string_view name);

bool vision_only();

// A foreground window with a sparse UI tree is read from pixels instead of by OCR.
bool hybrid_enabled();
// The pixel pass may load and use the element detector.
bool detector_enabled();

// Both stored by exchange; true when either changed.
bool set_pixel_vision_flags(bool hybrid, bool detector);

}  // namespace talvoro
