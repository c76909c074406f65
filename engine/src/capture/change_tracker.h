#pragma once
// Which 64-px tiles of the screen changed, how steadily, and whether a change counts: a change of
// a tile that is neither animated (hot) nor periodic moves the change sequence; every change
// reaches the subscribers' masks.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/clock.h"

namespace talvoro::capture {

struct SharedCapture;

inline constexpr float kAnimatedHeat = 0.45f;

// A 1/8-scale sample: the blue, green and red bytes of the top-left pixel of every 8 x 8 block.
struct Sample {
  std::vector<std::uint8_t> bytes;  // rows x cols x 3
  std::size_t rows = 0;
  std::size_t cols = 0;
};

struct TileChanges {
  std::vector<std::uint8_t> mask;  // one byte per tile, 1 changed
  bool any_sample_changed = false;
};

struct ChangeTracker {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> heat;
  std::vector<std::optional<os::SteadyTime>> tile_last_change;
  std::vector<std::uint8_t> history;  // low 4 bits: changed in each of the last 4 whole seconds, bit 0 newest
  std::vector<std::uint8_t> this_second;
  std::vector<std::uint8_t> periodic;
  std::optional<os::SteadyTime> second_start;
  std::map<std::string, std::vector<std::uint8_t>> subscribers;

  // Re-initialises for a frame size; every subscriber sees the whole screen as changed.
  void reset(std::uint64_t width, std::uint64_t height, os::SteadyTime now);
  // Records one image's tile changes; true when a change counts.
  bool record(std::span<const std::uint8_t> mask, os::SteadyTime now);
  void decay();

 private:
  void roll_windows(os::SteadyTime now);
};

Sample take_sample(std::span<const std::uint8_t> pixels, std::uint64_t width, std::uint64_t height);
TileChanges tile_change_mask(std::span<const std::uint8_t> prev, std::span<const std::uint8_t> next,
                             std::size_t sample_rows, std::size_t sample_cols);

// The same under the service's locks, with the change note when one counts.
void decay_heat(SharedCapture& shared);
void reset_tracker(SharedCapture& shared, std::uint64_t width, std::uint64_t height);
void record_changes(SharedCapture& shared, std::span<const std::uint8_t> mask);
void note_screen_change(SharedCapture& shared);

}  // namespace talvoro::capture
