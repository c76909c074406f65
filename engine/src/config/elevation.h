#pragma once
// Whether the program's own process runs elevated, and its DPI awareness.

namespace talvoro {

// True when this process runs elevated. Determined once (concurrent first callers wait for that one
// answer) and cached; any failure counts as not elevated.
bool process_is_elevated();

// The uncached answer behind process_is_elevated.
bool query_process_elevation();

// Makes the process per-monitor DPI aware the strongest way this Windows allows: per-monitor v2,
// else per-monitor, else system aware. Call once, before the first window.
void set_dpi_awareness();

}  // namespace talvoro
