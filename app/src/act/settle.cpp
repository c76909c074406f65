#include "act/settle.h"

#include <chrono>
#include <mutex>

#include "map/freshness.h"
#include "map/scan.h"

namespace talvoro::act {

namespace {

using std::chrono::milliseconds;

constexpr double kPixelMapReuse = 3.0;  // seconds
constexpr double kStillQuiet = 0.15;
constexpr double kStillTimeout = 2.0;
constexpr double kPixelStillTimeout = 0.4;

}  // namespace

std::optional<MapStamp> current_map_stamp(map::Engine& engine) {
  std::lock_guard lock(engine.state_lock);
  const auto& info = engine.state.info;
  if (!info) return std::nullopt;
  return MapStamp{info->seq, info->fg, info->pixels_fg, info->scanned_at};
}

InputBaseline input_baseline(map::Engine& engine, bool observe) {
  std::optional<MapStamp> stamp = current_map_stamp(engine);
  if (!observe) return InputBaseline{stamp ? stamp->seq : 0, kStillTimeout};
  map::WindowHandle fg_start = engine.ports.foreground_top_window();
  bool reuse = stamp && stamp->no_ui_tree && stamp->fg == fg_start &&
               std::chrono::duration<double>(os::clock().now() - stamp->scanned_at).count() < kPixelMapReuse;
  if (!reuse) map::refresh_map_if_stale(engine, false, false, std::nullopt);
  stamp = current_map_stamp(engine);
  if (!stamp) return InputBaseline{0, kStillTimeout};
  bool pixel_front = stamp->no_ui_tree && stamp->fg == fg_start;
  return InputBaseline{stamp->seq, pixel_front ? kPixelStillTimeout : kStillTimeout};
}

void settle_and_rescan(map::Engine& engine, std::uint64_t change_seq_before, double still_timeout) {
  map::note_action_result(engine, false, 0);
  if (engine.ports.wait_for_change(change_seq_before, milliseconds(500))) {
    std::optional<map::MapRect> region;
    map::WindowHandle fg = engine.ports.foreground_top_window();
    if (fg != 0 && !engine.ports.is_blocked_app(engine.ports.window_app_name(fg)))
      region = engine.ports.window_bounds(fg);
    engine.ports.wait_region_still(kStillQuiet, still_timeout, region);
  } else {
    os::clock().sleep_for(milliseconds(50));
  }
  map::scan_screen(engine, false, std::nullopt, false);
}

void mark_pending(map::Engine& engine, std::uint64_t change_seq_before) {
  map::note_action_result(engine, true, change_seq_before);
}

}  // namespace talvoro::act
