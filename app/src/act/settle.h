#pragma once
// Before and after an input: the map stamp, the freshness rule that may reuse a pixel-read map,
// and the wait for the screen to react and settle before the rescan (or the record that makes
// the next read wait instead).

#include <cstdint>
#include <optional>

#include "map/engine_state.h"
#include "os/clock.h"

namespace talvoro::act {

struct MapStamp {
  std::uint64_t seq = 0;
  map::WindowHandle fg = 0;
  bool no_ui_tree = false;  // the foreground window's elements were found from pixels
  os::SteadyTime scanned_at{};
};

// Copied under the engine lock; none while no map exists.
std::optional<MapStamp> current_map_stamp(map::Engine& engine);

// What an observed input compares against: the map's seq just before it, and how long the screen
// may take to become still afterwards.
struct InputBaseline {
  std::uint64_t seq_before = 0;
  double still_timeout = 2.0;
};

// With `observe`, the map is refreshed unless it is a pixel-read map of the current foreground
// window younger than 3 s; without, it is taken as it is.
InputBaseline input_baseline(map::Engine& engine, bool observe);

// Waits up to 0.5 s for a change, then for stillness of the window in front, and rescans.
void settle_and_rescan(map::Engine& engine, std::uint64_t change_seq_before, double still_timeout);

// After an input that is not observed: the next read waits for the screen instead.
void mark_pending(map::Engine& engine, std::uint64_t change_seq_before);

}  // namespace talvoro::act
