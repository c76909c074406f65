#pragma once
// The record of finished tool calls that the activity page shows: the newest 500 in memory, and
// no more than 64 MiB of them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/image_sizes.h"
#include "os/clock.h"

namespace talvoro::activity {

// What the dispatch knows when a call starts. The arguments are kept as text: a tree of a large
// call costs many times its text.
struct CallRecord {
  std::string tool;
  std::string description;
  std::string arguments = "{}";      // compact JSON text, as sent
  std::uint64_t arguments_size = 2;  // the estimate's share of the arguments
  os::SteadyTime start_instant{};
  double start_time = 0.0;  // seconds since 1970-01-01 UTC
};

// The call record of a tools/call with these arguments (an empty object when the request had none).
CallRecord call_record(std::string tool, std::string description, const nlohmann::ordered_json& arguments);

struct ActivityRecord {
  std::string tool;
  std::string description;
  std::string arguments;  // compact JSON text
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
inline constexpr std::size_t kActivityLogBytes = 64u << 20;

// The token-like size estimate of one call: characters of the result, of the compact arguments
// without null members, 4, and per picture ceil(w*h/750) after the client-side downscaling.
std::uint64_t call_size_estimate(const std::string& result, const nlohmann::ordered_json& arguments,
                                 const std::vector<tools::PictureSize>& pictures);

// Appends one finished call to the process-wide log; the oldest records leave beyond 500 records
// or 64 MiB.
void record_tool_call(const CallRecord& call, bool ok, std::string result,
                      const std::vector<tools::PictureSize>& pictures);

// Copies of the log, oldest first, and its running totals.
std::vector<ActivityRecord> activity_snapshot();
ActivityTotals activity_totals();
// The bytes the records hold now.
std::size_t activity_log_bytes();

}  // namespace talvoro::activity
