#pragma once
// The figures the main window gathers once per frame for its sidebar and the Overview page.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "activity/activity_log.h"
#include "os/clock.h"
#include "ui/loop/usage.h"

namespace talvoro::ui {

struct WindowStats {
  bool scan_present = false;
  double scan_ms = 0;
  double fps = 0;  // 0 while capture is paused for a blocked application
  double loop_ms = 0;
  std::uint64_t frame_width = 0;
  std::uint64_t frame_height = 0;
  std::uint64_t elements = 0;
  std::uint64_t map_seq = 0;
  double cpu_percent = 0;
  double memory_mib = 0;
  std::uint64_t calls = 0;
  std::uint64_t tokens = 0;
  std::uint64_t uptime_seconds = 0;
  bool paused_blocked_app = false;
  std::optional<std::string> capture_error;  // capture fails: the figures above mean nothing
};

// The fixed figures of the render demo.
WindowStats demo_window_stats();

// From the engine's status object (a missing key or one of another kind gives 0 or false), the
// window's usage and the activity totals, at `now`.
WindowStats window_stats_of(const nlohmann::ordered_json& engine_status, const UsageCache& usage,
                            const activity::ActivityTotals& totals, os::SteadyTime now);

}  // namespace talvoro::ui
