#pragma once
// The process-wide DPI awareness calls, one per Windows generation.

#include <cstdint>

namespace talvoro::os {

// SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2); false when the call
// fails or this Windows does not have it.
bool set_process_dpi_awareness_context_per_monitor_v2();

// SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE); the HRESULT, negative on failure
// (also when the function is missing).
std::int32_t set_process_dpi_awareness_per_monitor();

// SetProcessDPIAware(); false on failure.
bool set_process_dpi_aware();

}  // namespace talvoro::os
