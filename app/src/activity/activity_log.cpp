#include "activity/activity_log.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/utf.h"

namespace talvoro::activity {

namespace {

struct ActivityLog {
  std::mutex mutex;
  std::deque<ActivityRecord> records;
  ActivityTotals totals;
};

ActivityLog& activity_log() {
  static ActivityLog& log = *new ActivityLog;
  return log;
}

nlohmann::ordered_json without_nulls(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!it.value().is_null()) out[it.key()] = without_nulls(it.value());
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(without_nulls(item));
    return out;
  }
  return value;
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

}  // namespace

std::uint64_t call_size_estimate(const std::string& result, const nlohmann::ordered_json& arguments,
                                 const std::vector<tools::PictureSize>& pictures) {
  std::uint64_t total = utf8_length(result);
  total +=
      utf8_length(without_nulls(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  total += 4;
  for (const auto& p : pictures) total += picture_estimate(p);
  return total;
}

void record_tool_call(const CallRecord& call, bool ok, std::string result,
                      const std::vector<tools::PictureSize>& pictures) {
  auto elapsed = os::clock().now() - call.start_instant;
  ActivityRecord record;
  record.tool = call.tool;
  record.description = call.description;
  record.arguments = call.arguments;
  record.ok = ok;
  record.size_estimate = call_size_estimate(result, call.arguments, pictures);
  record.result = std::move(result);
  record.start_time = call.start_time;
  record.duration_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  ActivityLog& log = activity_log();
  std::lock_guard lock(log.mutex);
  log.totals.count += 1;
  log.totals.size_sum += record.size_estimate;
  log.records.push_back(std::move(record));
  while (log.records.size() > kActivityLogCapacity) log.records.pop_front();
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

}  // namespace talvoro::activity
