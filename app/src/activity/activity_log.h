#pragma once
// The record of finished tool calls that the window shows: the newest 500 in memory, and no more
// than 64 MiB of them, with running totals of every call and token estimates for the user.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/image_sizes.h"
#include "os/clock.h"

namespace talvoro::activity {

// What the server knows when a call starts. The arguments are kept as text: a tree of a large
// call costs many times its text.
struct ToolCallContext {
  std::string tool;
  std::string description;
  std::string arguments = "{}";        // compact JSON text, as sent
  std::uint64_t arguments_tokens = 1;  // estimate_tokens of that text
  os::SteadyTime started{};
  double started_at = 0.0;  // seconds since 1970-01-01 UTC, 0 before 1970
};

// Seconds since 1970-01-01 UTC on the process clock, to 100 ns; 0 before 1970.
double unix_seconds_now();

// The context of a tools/call with these arguments (an empty object when the request had none),
// started now.
ToolCallContext tool_call_context(std::string tool, std::string description,
                                  const nlohmann::ordered_json& arguments);

// The arguments the record shows in place of those sent (secrets left out); the token estimate
// stays that of the arguments sent.
void show_arguments_as(ToolCallContext& context, const nlohmann::ordered_json& shown);

struct ActivityRecord {
  std::string tool;
  std::string description;
  std::string arguments;  // compact JSON text
  std::string result_text;
  bool ok = false;
  double started_at = 0.0;
  double duration_ms = 0.0;
  std::uint64_t token_estimate = 0;
};

struct ActivityTotals {
  std::uint64_t calls = 0;
  std::uint64_t tokens = 0;
};

inline constexpr std::size_t kActivityLogCapacity = 500;
inline constexpr std::size_t kActivityLogBytes = 64u << 20;

// ceil(ASCII characters / 3.6 + other characters / 2.6); 0 for an empty text.
std::uint64_t estimate_tokens(std::string_view text);

// The tokens of one picture as a vision client counts it once it has scaled it down to at most
// 1568 pixels on the longer side and then to at most 1.15 megapixels.
std::uint64_t picture_tokens(tools::PictureSize size);

// The estimate of one call: its result text, its arguments as compact JSON, 4, and its pictures.
std::uint64_t call_token_estimate(std::string_view result_text, const nlohmann::ordered_json& arguments,
                                  const std::vector<tools::PictureSize>& pictures);

// The compact label of a count: "1,2 тыс", "12 тыс", "2,5 млн" (English "1.2k", "12k", "2.5M").
std::string format_count(double x);
// The same in the given interface language ("ru" or "en").
std::string format_count_in(std::string_view language, double x);
// The count a word after format_count agrees with: the number itself below 1000; 0 above, where
// "тыс" and "млн" take the form of 0 ("4,5 тыс токенов").
std::uint64_t count_for_words(double x);

// Appends one finished call to the process-wide log; the oldest records leave beyond 500 records
// or 64 MiB.
void record_tool_call(const ToolCallContext& context, bool ok, std::string result_text,
                      const std::vector<tools::PictureSize>& pictures);

// Copies of the newest min(n, count) records, oldest first.
std::vector<ActivityRecord> recent_activity(std::size_t n);
ActivityTotals activity_totals();
// The bytes the records hold now.
std::size_t activity_log_bytes();
// Forgets every record and the totals (tests).
void clear_activity_log();

}  // namespace talvoro::activity
