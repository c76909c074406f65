#pragma once
// What the stand-in system reports about the program's own process: its file path, the time zone,
// its processor time and memory, the token's elevation, the DPI awareness calls and known folders. Tests set
// these; the defaults come from the real Linux process where one exists.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "os/files.h"
#include "os/process_usage.h"
#include "os/wall_time.h"

namespace talvoro::os::sim {

// exe_path() gives `path` (none: the system cannot tell) until reset_exe_path().
void set_exe_path(std::optional<std::filesystem::path> path);
void reset_exe_path();

// time_zone_information() gives `info`; none: the host's current offset, reported as Unknown.
void set_time_zone(std::optional<TimeZoneInformation> info);

// current_process_token_elevation() gives `value`; none: the token cannot be read. Default 0.
void set_token_elevation(std::optional<std::uint32_t> value);
// process_token_elevation(pid) gives `value` for that process; other processes give 0.
void set_process_token_elevation(std::uint32_t process_id, std::optional<std::uint32_t> value);

// Which DPI calls this stand-in Windows has; a missing call fails.
struct DpiSupport {
  bool context_v2 = true;
  bool per_monitor = true;
  bool system_aware = true;
};
enum class DpiAwareness : std::uint8_t { Unaware, SystemAware, PerMonitor, PerMonitorV2 };

void set_dpi_support(DpiSupport support);
// The awareness the process has reached; reset to Unaware with set_dpi_support.
DpiAwareness dpi_awareness();

// known_folder() gives `path` for the folder; none: the folder is missing. Default: $HOME/.config
// for RoamingAppData, none for Windows.
void set_known_folder(KnownFolder folder, std::optional<std::filesystem::path> path);

// What the process-usage calls report of the program's own process.
struct ProcessUsage {
  std::optional<ProcessTimes> times;
  std::optional<std::uint64_t> working_set;
  std::uint32_t processors = 1;
};
// The calls report `usage`; none: the real Linux process (the default).
void set_process_usage(std::optional<ProcessUsage> usage);

// Every value above back to its default.
void reset_system();

}  // namespace talvoro::os::sim
