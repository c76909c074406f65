/*
 * Reads the process token's elevation, with a cached answer beside the fresh one, and sets DPI
 * awareness by falling through three system calls.
 */
#include "config/elevation.h"

#include "os/dpi.h"
#include "os/elevation.h"

namespace talvoro {

bool query_process_elevation() {
  std::optional<std::uint32_t> elevation = os::current_process_token_elevation();
  return elevation && *elevation != 0;
}

bool process_is_elevated() {
  static const bool elevated = query_process_elevation();
  return elevated;
}

void set_dpi_awareness() {
  if (os::set_process_dpi_awareness_context_per_monitor_v2()) return;
  // Zero already means success here, as with an HRESULT, so a plain truth test would misread it.
  if (os::set_process_dpi_awareness_per_monitor() >= 0) return;
  os::set_process_dpi_aware();
}

}  // namespace talvoro
