#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

#include "os/process_usage.h"

namespace talvoro::os {

namespace {

std::uint64_t ticks(const FILETIME& t) {
  return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

}  // namespace

std::optional<ProcessTimes> current_process_times() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
  return ProcessTimes{ticks(kernel), ticks(user)};
}

std::optional<std::uint64_t> current_process_working_set() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return std::uint64_t{counters.WorkingSetSize};
}

std::uint32_t processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace talvoro::os
