#pragma once
// The record of finished tool calls that the activity page shows: the newest 500 in memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/clock.h"
#include "tools/image_sizes.h"

namespace talvoro::activity {

// What the dispatch knows when a call starts.
struct CallRecord {
  std::string tool;
  std::string description;
  nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
  os::SteadyTime start_instant{};
  double start_time = 0.0;  // seconds since 1970-01-01 UTC
};

struct ActivityRecord {
  std::string tool;
  std::string description;
  nlohmann::ordered_json arguments;
  bool ok = false;
  std::string result;
  double start_time = 0.0;
  std::uint64_t duration_ms = 0;
  std::uint64_t size_estimate = 0;
};

struct ActivityTotals {
  std::uint64_t count = 0;
  std::uint64_t size_sum = 0;
};

inline constexpr std::size_t kActivityLogCapacity = 500;

// The token-like size estimate of one call: characters of the result, of the compact arguments
// without null members, 4, and per picture ceil(w*h/750) after the client-side downscaling.
std::uint64_t call_size_estimate(const std::string& result, const nlohmann::ordered_json& arguments,
                                 const std::vector<tools::PictureSize>& pictures);

// Appends one finished call to the process-wide log.
void record_tool_call(const CallRecord& call, bool ok, std::string result,
                      const std::vector<tools::PictureSize>& pictures);

// Copies of the log, oldest first, and its running totals.
std::vector<ActivityRecord> activity_snapshot();
ActivityTotals activity_totals();

}  // namespace talvoro::activity
