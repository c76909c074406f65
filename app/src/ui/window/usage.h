#pragma once
// The uptime and usage figures one drawn window keeps between frames.

#include <cstdint>
#include <optional>

#include "os/clock.h"

namespace talvoro::ui {

struct UsageCache {
  os::SteadyTime started{};
  std::optional<os::SteadyTime> sampled_at;
  double cpu_percent = 0;
  double memory_mib = 0;
  std::optional<std::uint64_t> tool_tokens;
};

}  // namespace talvoro::ui
