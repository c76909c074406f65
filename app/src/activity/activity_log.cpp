#include "activity/activity_log.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/utf.h"
#include "main/json_writer.h"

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
         r.result.capacity();
}

std::uint64_t arguments_estimate(const nlohmann::ordered_json& arguments) {
  return utf8_length(mcp::compact_json(arguments, true));
}

// The scaling that vision clients apply before they count a picture: longer side at most 1568
// pixels, then at most 1.15 megapixels.
std::uint64_t picture_estimate(tools::PictureSize size) {
  double w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return 0;
  double longer = std::max(w, h);
  if (longer > 1568) {
    double f = 1568 / longer;
    w = std::floor(w * f);
    h = std::floor(h * f);
  }
  if (w * h > 1'150'000) {
    double f = std::sqrt(1'150'000 / (w * h));
    w = std::floor(w * f);
    h = std::floor(h * f);
  }
  return static_cast<std::uint64_t>(std::ceil(w * h / 750));
}

std::uint64_t estimate(const std::string& result, std::uint64_t arguments_size,
                       const std::vector<tools::PictureSize>& pictures) {
  std::uint64_t total = utf8_length(result) + arguments_size + 4;
  for (const auto& p : pictures) total += picture_estimate(p);
  return total;
}

}  // namespace

CallRecord call_record(std::string tool, std::string description, const nlohmann::ordered_json& arguments) {
  CallRecord record;
  record.tool = std::move(tool);
  record.description = std::move(description);
  record.arguments = mcp::compact_json(arguments);
  record.arguments_size = arguments_estimate(arguments);
  return record;
}

std::uint64_t call_size_estimate(const std::string& result, const nlohmann::ordered_json& arguments,
                                 const std::vector<tools::PictureSize>& pictures) {
  return estimate(result, arguments_estimate(arguments), pictures);
}

void record_tool_call(const CallRecord& call, bool ok, std::string result,
                      const std::vector<tools::PictureSize>& pictures) {
  auto elapsed = os::clock().now() - call.start_instant;
  ActivityRecord record;
  record.tool = call.tool;
  record.description = call.description;
  record.arguments = call.arguments;
  record.ok = ok;
  record.size_estimate = estimate(result, call.arguments_size, pictures);
  record.result = std::move(result);
  record.result.shrink_to_fit();
  record.start_time = call.start_time;
  record.duration_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  const std::size_t size = record_bytes(record);
  std::deque<ActivityRecord> dropped;  // freed after the lock
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  log.totals.count += 1;
  log.totals.size_sum += record.size_estimate;
  log.records.push_back(std::move(record));
  log.bytes += size;
  while (!log.records.empty() &&
         (log.records.size() > kActivityLogCapacity || log.bytes > kActivityLogBytes)) {
    log.bytes -= record_bytes(log.records.front());
    dropped.push_back(std::move(log.records.front()));
    log.records.pop_front();
  }
}

std::vector<ActivityRecord> activity_snapshot() {
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  return {log.records.begin(), log.records.end()};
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

}  // namespace talvoro::activity
