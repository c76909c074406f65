#pragma once
// The process-wide switches beside the settings: pause, read-only, the element source and the
// render demo.

#include <string>
#include <string_view>

#include "config/settings.h"

namespace talvoro {

// TALVORO_READONLY exactly "1", else the `readonly` setting (false when missing or not a bool).
bool is_read_only();

// The `allow_takeover` setting: true unless it is false.
bool allow_takeover_enabled();

// TALVORO_RENDER_DEMO exactly "1".
bool render_demo_enabled();

// Sets the pause flag; a resume first resumes an agent stopped with Ctrl+Esc (when the pill runs)
// and clears the emergency stop.
void set_paused(bool paused);
bool is_paused();
// Only the flag, for the presence record's own resume.
void set_pause_flag(bool paused);

// Saves the `source` setting, then switches the map's element source.
void set_source(std::string_view name);

// "vision" while the vision-only flag is set, otherwise "uia".
std::string source_mode_name();

// The source the engine starts with: TALVORO_SOURCE when exactly "vision" or "uia", else the
// `source` setting, else "uia".
std::string configured_source(const Settings& settings);

}  // namespace talvoro
