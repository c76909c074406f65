#pragma once
// The screen map's choice of element source: UI Automation, or pixels only ("vision").

#include <string_view>

namespace talvoro {

// Sets the process-wide vision-only flag for exactly "vision" and clears it for any other name.
// True when the flag changed (the map's last scan is then out of date).
bool set_element_source(std::string_view name);

bool vision_only();

}  // namespace talvoro
