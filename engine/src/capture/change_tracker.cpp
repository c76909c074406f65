#include "capture/change_tracker.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "capture/shared_capture.h"

namespace talvoro::capture {

namespace {

constexpr std::size_t kSampleStep = 8;      // one sample per 8 x 8 pixels
constexpr std::size_t kSamplesPerTile = 8;  // a tile is 8 x 8 samples
constexpr int kChannelThreshold = 18;       // a channel must move by more than this
constexpr float kHeatDecay = 0.9f;
constexpr float kHeatGain = 0.1f;

std::size_t ceil_div(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::size_t>((a + b - 1) / b);
}

}  // namespace

Sample take_sample(std::span<const std::uint8_t> pixels, std::uint64_t width, std::uint64_t height) {
  Sample s;
  s.rows = ceil_div(height, kSampleStep);
  s.cols = ceil_div(width, kSampleStep);
  s.bytes.resize(s.rows * s.cols * 3);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::uint8_t* out = s.bytes.data();
  for (std::size_t r = 0; r < s.rows; ++r) {
    const std::uint8_t* row = pixels.data() + r * kSampleStep * stride;
    for (std::size_t c = 0; c < s.cols; ++c) {
      const std::uint8_t* p = row + c * kSampleStep * 4;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out += 3;
    }
  }
  return s;
}

TileChanges tile_change_mask(std::span<const std::uint8_t> prev, std::span<const std::uint8_t> next,
                             std::size_t sample_rows, std::size_t sample_cols) {
  TileChanges result;
  if (sample_rows == 0 || sample_cols == 0) return result;
  const std::size_t tile_rows = ceil_div(sample_rows, kSamplesPerTile);
  const std::size_t tile_cols = ceil_div(sample_cols, kSamplesPerTile);
  // Per tile, the set of sample columns (0..7) holding a changed sample.
  std::vector<std::uint8_t> columns(tile_rows * tile_cols, 0);
  for (std::size_t r = 0; r < sample_rows; ++r) {
    const std::uint8_t* a = prev.data() + r * sample_cols * 3;
    const std::uint8_t* b = next.data() + r * sample_cols * 3;
    std::uint8_t* tile_row = columns.data() + (r / kSamplesPerTile) * tile_cols;
    for (std::size_t c = 0; c < sample_cols; ++c) {
      const std::size_t i = c * 3;
      const bool changed = std::abs(int(a[i]) - int(b[i])) > kChannelThreshold ||
                           std::abs(int(a[i + 1]) - int(b[i + 1])) > kChannelThreshold ||
                           std::abs(int(a[i + 2]) - int(b[i + 2])) > kChannelThreshold;
      if (changed) {
        tile_row[c / kSamplesPerTile] |= std::uint8_t(1u << (c % kSamplesPerTile));
        result.any_sample_changed = true;
      }
    }
  }
  result.mask.resize(columns.size());
  // A change in a single sample column (a text cursor, a thin line) does not change the tile.
  for (std::size_t t = 0; t < columns.size(); ++t) result.mask[t] = std::popcount(columns[t]) >= 2 ? 1 : 0;
  return result;
}

void ChangeTracker::reset(std::uint64_t width, std::uint64_t height, os::SteadyTime now) {
  rows = ceil_div(height, kTileSize);
  cols = ceil_div(width, kTileSize);
  const std::size_t n = rows * cols;
  heat.assign(n, 0.0f);
  tile_last_change.assign(n, std::nullopt);
  history.assign(n, 0);
  this_second.assign(n, 0);
  periodic.assign(n, 0);
  second_start = now;
  for (auto& [name, mask] : subscribers) mask.assign(n, 1);
}

void ChangeTracker::roll_windows(os::SteadyTime now) {
  if (!second_start) second_start = now;
  if (now < *second_start + std::chrono::seconds(1)) return;  // also a clock that went backwards
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - *second_start).count();
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(whole), std::numeric_limits<std::uint32_t>::max());
  if (n >= 5) {
    std::fill(history.begin(), history.end(), 0);
  } else {
    for (std::size_t t = 0; t < history.size(); ++t) {
      // Windows in between that saw no change count as 0.
      history[t] = std::uint8_t((((history[t] << 1) | this_second[t]) << (n - 1)) & 0x0F);
    }
  }
  std::fill(this_second.begin(), this_second.end(), 0);
  *second_start += std::chrono::seconds(n);
  for (std::size_t t = 0; t < history.size(); ++t)
    periodic[t] = std::popcount(unsigned(history[t] & 0x0F)) >= 3;
}

bool ChangeTracker::record(std::span<const std::uint8_t> mask, os::SteadyTime now) {
  if (mask.size() != heat.size()) return false;
  for (std::size_t t = 0; t < heat.size(); ++t)
    heat[t] = mask[t] ? heat[t] * kHeatDecay + kHeatGain : heat[t] * kHeatDecay;
  roll_windows(now);
  bool counts = false;
  for (std::size_t t = 0; t < mask.size(); ++t) {
    if (!mask[t]) continue;
    this_second[t] = 1;
    if (heat[t] < kAnimatedHeat && !periodic[t]) {
      tile_last_change[t] = now;
      counts = true;
    }
  }
  for (auto& [name, sub] : subscribers) {
    const std::size_t n = std::min(sub.size(), mask.size());
    for (std::size_t t = 0; t < n; ++t) sub[t] |= mask[t];
  }
  return counts;
}

void ChangeTracker::decay() {
  for (float& h : heat) h *= kHeatDecay;
}

void note_screen_change(SharedCapture& shared) {
  std::lock_guard change(shared.change_lock);
  ++shared.change_seq;
  {
    std::lock_guard last(shared.last_change_lock);
    shared.last_change = shared.clock.now();
  }
  shared.change_cond.notify_all();
}

void decay_heat(SharedCapture& shared) {
  std::lock_guard guard(shared.tracker_lock);
  shared.tracker.decay();
}

void reset_tracker(SharedCapture& shared, std::uint64_t width, std::uint64_t height) {
  {
    std::lock_guard guard(shared.tracker_lock);
    shared.tracker.reset(width, height, shared.clock.now());
  }
  note_screen_change(shared);
}

void record_changes(SharedCapture& shared, std::span<const std::uint8_t> mask) {
  bool counts;
  {
    std::lock_guard guard(shared.tracker_lock);
    counts = shared.tracker.record(mask, shared.clock.now());
  }
  if (counts) note_screen_change(shared);
}

}  // namespace talvoro::capture
