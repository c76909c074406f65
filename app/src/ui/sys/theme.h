#pragma once
// The dark or light theme of the interface.

namespace talvoro::ui {

// TALVORO_THEME exactly "dark" or "light", else the system's choice for applications
// (AppsUseLightTheme 0 is dark); every problem gives light.
bool is_dark_theme();

}  // namespace talvoro::ui
