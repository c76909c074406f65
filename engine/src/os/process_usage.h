#pragma once
// What the program's own process costs: its processor time and working set, and the number of
// processors, in the terms of GetProcessTimes, K32GetProcessMemoryInfo and GetSystemInfo.

#include <cstdint>
#include <optional>

namespace talvoro::os {

// Kernel and user time of the process so far, in 100-nanosecond units.
struct ProcessTimes {
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

// None when the system does not answer.
std::optional<ProcessTimes> current_process_times();
// The working set in bytes; none when the counters cannot be read.
std::optional<std::uint64_t> current_process_working_set();
// The number of logical processors the system reports (0 when it reports none).
std::uint32_t processor_count();

}  // namespace talvoro::os
