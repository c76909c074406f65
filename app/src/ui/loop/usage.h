#pragma once
// The uptime and usage figures one drawn window keeps between frames, and their sampling.

#include <cstdint>
#include <optional>

#include "os/clock.h"

namespace talvoro::ui {

struct UsageCache {
  os::SteadyTime started{};
  std::optional<os::SteadyTime> sampled_at;
  double cpu_percent = 0;
  double memory_mib = 0;
  // The Overview's estimate of the tool list, made once per window.
  std::optional<std::uint64_t> tool_tokens;
};

// Refreshes the process's CPU and memory figures at most once a second. The CPU figure is the
// share of all processors since the previous sample of any window of the process (0 for the
// first).
void sample_process_usage(UsageCache& usage);

// Forgets the process's previous CPU sample (tests).
void reset_cpu_sample();

}  // namespace talvoro::ui
