#include "activity/activity_log.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "i18n/tr.h"
#include "i18n/ui_language.h"
#include "json/json_writer.h"

namespace talvoro::activity {

namespace {

struct ActivityLog {
  std::mutex mutex;
  std::deque<ActivityRecord> records;
  std::size_t bytes = 0;
  ActivityTotals totals;
};

ActivityLog& activity_log() {
  static ActivityLog& log = *new ActivityLog;
  return log;
}

std::size_t record_bytes(const ActivityRecord& r) {
  return sizeof(ActivityRecord) + r.tool.capacity() + r.description.capacity() + r.arguments.capacity() +
         r.result_text.capacity();
}

// A double to an unsigned count: negative and NaN give 0, too large the largest.
std::uint64_t saturating_count(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::uint64_t estimate(std::string_view result_text, std::uint64_t arguments_tokens,
                       const std::vector<tools::PictureSize>& pictures) {
  std::uint64_t total = estimate_tokens(result_text) + arguments_tokens + 4;
  for (const auto& p : pictures) total += picture_tokens(p);
  return total;
}

}  // namespace

double unix_seconds_now() {
  auto since = os::clock().wall_now().time_since_epoch();
  auto ticks =
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since);
  if (ticks.count() < 0) return 0.0;
  const std::int64_t whole = ticks.count() / 10'000'000;
  const std::int64_t rest = ticks.count() % 10'000'000;
  return static_cast<double>(whole) + static_cast<double>(rest * 100) / 1e9;
}

std::uint64_t estimate_tokens(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t all = 0, ascii = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte belongs to the character before
    ++all;
    if (c < 0x80) ++ascii;
  }
  return saturating_count(
      std::ceil(static_cast<double>(ascii) / 3.6 + static_cast<double>(all - ascii) / 2.6));
}

std::uint64_t picture_tokens(tools::PictureSize size) {
  const double w = size.width, h = size.height;
  const double longer = std::max(w, h) == 0 ? 1.0 : std::max(w, h);
  const double s1 = std::min(1568.0 / longer, 1.0);
  const double area = (w * s1) * (h * s1);
  const double s2 = area > 1'150'000.0 ? std::sqrt(1'150'000.0 / area) : 1.0;
  // The scaled sides stay fractional: the client's count is of the area, not of whole pixels.
  return saturating_count(std::ceil((w * s1 * s2) * (h * s1 * s2) / 750.0));
}

ToolCallContext tool_call_context(std::string tool, std::string description,
                                  const nlohmann::ordered_json& arguments) {
  ToolCallContext context;
  context.tool = std::move(tool);
  context.description = std::move(description);
  context.arguments = mcp::compact_json(arguments);
  context.arguments_tokens = estimate_tokens(context.arguments);
  context.started = os::clock().now();
  context.started_at = unix_seconds_now();
  return context;
}

void show_arguments_as(ToolCallContext& context, const nlohmann::ordered_json& shown) {
  context.arguments = mcp::compact_json(shown);
}

std::uint64_t call_token_estimate(std::string_view result_text, const nlohmann::ordered_json& arguments,
                                  const std::vector<tools::PictureSize>& pictures) {
  return estimate(result_text, estimate_tokens(mcp::compact_json(arguments)), pictures);
}

std::string format_count(double x) {
  return format_count_in(i18n::ui_language(), x);
}

std::string format_count_in(std::string_view language, double x) {
  auto filled = [&](std::string_view source, std::string value) {
    const i18n::TrArg args[] = {{"v0", value}};
    return i18n::translate(language, source, args);
  };
  // The Russian interface writes a decimal comma.
  auto comma = [&](std::string text) {
    if (language != "en") std::replace(text.begin(), text.end(), '.', ',');
    return text;
  };
  if (x >= 1'000'000) return comma(filled("{v0:.1f} млн", fmt::format("{:.1f}", x / 1'000'000)));
  if (x >= 10'000) return filled("{v0:.0f} тыс", fmt::format("{:.0f}", x / 1000));
  if (x >= 1000) return comma(filled("{v0:.1f} тыс", fmt::format("{:.1f}", x / 1000)));
  if (std::isnan(x)) return "0";
  if (x <= -9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(x));
}

std::uint64_t count_for_words(double x) {
  if (!(x >= 0) || x >= 1000) return 0;
  return static_cast<std::uint64_t>(x);
}

void record_tool_call(const ToolCallContext& context, bool ok, std::string result_text,
                      const std::vector<tools::PictureSize>& pictures) {
  const auto elapsed = os::clock().now() - context.started;
  ActivityRecord record;
  record.tool = context.tool;
  record.description = context.description;
  record.arguments = context.arguments;
  record.ok = ok;
  record.token_estimate = estimate(result_text, context.arguments_tokens, pictures);
  record.result_text = std::move(result_text);
  record.result_text.shrink_to_fit();
  record.started_at = context.started_at;
  record.duration_ms = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(elapsed).count();
  const std::size_t size = record_bytes(record);
  std::deque<ActivityRecord> dropped;  // freed after the lock
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  log.totals.calls += 1;
  log.totals.tokens += record.token_estimate;  // wraps, as a running sum may
  log.records.push_back(std::move(record));
  log.bytes += size;
  while (!log.records.empty() &&
         (log.records.size() > kActivityLogCapacity || log.bytes > kActivityLogBytes)) {
    log.bytes -= record_bytes(log.records.front());
    dropped.push_back(std::move(log.records.front()));
    log.records.pop_front();
  }
}

std::vector<ActivityRecord> recent_activity(std::size_t n) {
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  const std::size_t count = std::min(n, log.records.size());
  return {log.records.end() - static_cast<std::ptrdiff_t>(count), log.records.end()};
}

ActivityTotals activity_totals() {
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  return log.totals;
}

std::size_t activity_log_bytes() {
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  return log.bytes;
}

void clear_activity_log() {
  std::deque<ActivityRecord> dropped;  // freed after the lock
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  dropped.swap(log.records);
  log.bytes = 0;
  log.totals = {};
}

}  // namespace talvoro::activity
