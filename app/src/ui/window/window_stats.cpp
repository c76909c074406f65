#include "ui/window/window_stats.h"

#include <chrono>

namespace talvoro::ui {

namespace {

using Json = nlohmann::ordered_json;

const Json& member(const Json& object, const char* key) {
  static const Json& none = *new Json();
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

double number(const Json& v) {
  return v.is_number() ? v.get<double>() : 0.0;
}

std::uint64_t count(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)
             ? v.get<std::uint64_t>()
             : 0;
}

}  // namespace

WindowStats demo_window_stats() {
  WindowStats s;
  s.scan_present = true;
  s.scan_ms = 48;
  s.fps = 60;
  s.loop_ms = 4.2;
  s.frame_width = 2560;
  s.frame_height = 1440;
  s.elements = 23;
  s.map_seq = 1;
  s.cpu_percent = 0.8;
  s.memory_mib = 41;
  s.uptime_seconds = 754;
  return s;
}

WindowStats window_stats_of(const Json& status, const UsageCache& usage,
                            const activity::ActivityTotals& totals, os::SteadyTime now) {
  WindowStats s;
  const Json& capture = member(status, "capture");
  const Json& paused = member(capture, "paused_blocked_app");
  s.paused_blocked_app = paused.is_boolean() && paused.get<bool>();
  if (const Json& error = member(capture, "error"); error.is_string())
    s.capture_error = error.get<std::string>();
  if (!s.paused_blocked_app) s.fps = number(member(capture, "fps_now"));
  s.loop_ms = number(member(capture, "loop_ms"));
  const Json& size = member(capture, "size");
  if (size.is_array() && size.size() >= 2) {
    s.frame_width = count(size[0]);
    s.frame_height = count(size[1]);
  }
  const Json& scan = member(status, "last_scan_ms");
  s.scan_present = scan.is_number();
  s.scan_ms = number(scan);
  s.elements = count(member(status, "elements"));
  s.map_seq = count(member(status, "map_seq"));
  s.cpu_percent = usage.cpu_percent;
  s.memory_mib = usage.memory_mib;
  s.calls = totals.calls;
  s.tokens = totals.tokens;
  const auto up = std::chrono::duration_cast<std::chrono::seconds>(now - usage.started).count();
  s.uptime_seconds = up > 0 ? static_cast<std::uint64_t>(up) : 0;
  return s;
}

}  // namespace talvoro::ui
