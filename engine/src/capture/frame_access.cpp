#include "capture/frame_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvoro::capture {

namespace {

using namespace std::chrono_literals;

constexpr auto kKeepActive = 3s;
constexpr double kWakeMargin = 0.002;  // the next check falls just after the quiet time is reached
// Longer waits are cut here, well inside what the clock's nanoseconds can hold.
constexpr double kLongestWait = 1e9;

double seconds_since(os::SteadyTime now, os::SteadyTime then) {
  if (now < then) return 0.0;  // a clock that went backwards
  return std::chrono::duration<double>(now - then).count();
}

double whole_screen_quiet(SharedCapture& shared) {
  const os::SteadyTime now = shared.clock.now();
  std::lock_guard guard(shared.last_change_lock);
  return seconds_since(now, shared.last_change);
}

std::chrono::nanoseconds to_nanoseconds(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace

std::uint64_t current_change_seq(SharedCapture& shared) {
  std::lock_guard guard(shared.change_lock);
  return shared.change_seq;
}

bool wait_for_change(SharedCapture& shared, std::uint64_t seen, std::chrono::nanoseconds timeout) {
  auto& clock = shared.clock;
  std::unique_lock lock(shared.change_lock);
  const os::SteadyTime start = clock.now();
  while (shared.change_seq == seen) {
    const os::SteadyTime now = clock.now();
    const auto elapsed = now < start ? std::chrono::nanoseconds(0) : now - start;
    if (elapsed >= timeout) break;
    clock.wait_until(lock, shared.change_cond, now + (timeout - elapsed),
                     [&] { return shared.change_seq != seen; });
  }
  return shared.change_seq != seen;
}

std::pair<std::uint64_t, std::uint64_t> frame_size(SharedCapture& shared) {
  std::shared_lock guard(shared.frame_lock);
  if (!shared.frame) return {0, 0};
  return {shared.frame->width, shared.frame->height};
}

std::optional<Frame> copy_frame_region(SharedCapture& shared, const std::optional<PixelRect>& region,
                                       std::vector<std::uint8_t> into) {
  std::shared_lock guard(shared.frame_lock);
  if (!shared.frame) return std::nullopt;
  const Frame& f = shared.frame.value();
  const auto width = static_cast<std::int64_t>(f.width);
  const auto height = static_cast<std::int64_t>(f.height);
  std::int64_t left = 0, top = 0, right = width, bottom = height;
  if (region) {
    left = std::max<std::int64_t>(region->left, 0);
    top = std::max<std::int64_t>(region->top, 0);
    right = std::min(std::max<std::int64_t>(region->right, 0), width);
    bottom = std::min(std::max<std::int64_t>(region->bottom, 0), height);
  }
  if (left >= right || top >= bottom) return std::nullopt;
  Frame out;
  out.pixels = std::move(into);
  out.pixels.clear();
  out.width = static_cast<std::uint64_t>(right - left);
  out.height = static_cast<std::uint64_t>(bottom - top);
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 4;
  // Rows appended, not copied over zeros: the frame is held locked for the copy alone.
  out.pixels.reserve(row_bytes * out.height);
  for (std::int64_t y = top; y < bottom; ++y) {
    const std::uint8_t* from =
        f.pixels.data() + (static_cast<std::size_t>(y) * f.width + static_cast<std::size_t>(left)) * 4;
    out.pixels.insert(out.pixels.end(), from, from + row_bytes);
  }
  return out;
}

double quiet_seconds(SharedCapture& shared, const std::optional<PixelRect>& region) {
  if (!region) return whole_screen_quiet(shared);
  std::lock_guard tracker_guard(shared.tracker_lock);
  const ChangeTracker& t = shared.tracker;
  if (t.tile_last_change.empty()) return whole_screen_quiet(shared);
  const auto [w, h] = frame_size(shared);
  const auto rows = static_cast<std::int64_t>(t.rows);
  const auto cols = static_cast<std::int64_t>(t.cols);
  const std::int64_t r0 = std::max<std::int64_t>(region->top, 0) / kTileSize;
  const std::int64_t r1 =
      std::min(rows, (std::min(region->bottom, static_cast<std::int64_t>(h)) + 63) / kTileSize);
  const std::int64_t c0 = std::max<std::int64_t>(region->left, 0) / kTileSize;
  const std::int64_t c1 =
      std::min(cols, (std::min(region->right, static_cast<std::int64_t>(w)) + 63) / kTileSize);
  if (r0 >= r1 || c0 >= c1) return kNeverChanged;
  std::optional<os::SteadyTime> latest;
  for (std::int64_t r = r0; r < r1; ++r) {
    for (std::int64_t c = c0; c < c1; ++c) {
      const auto& at = t.tile_last_change[static_cast<std::size_t>(r * cols + c)];
      if (at && (!latest || *at > *latest)) latest = at;
    }
  }
  if (!latest) return kNeverChanged;
  return seconds_since(shared.clock.now(), *latest);
}

void wait_until_still(SharedCapture& shared, double quiet, double timeout,
                      const std::optional<PixelRect>& region) {
  // Such a timeout gives no deadline to wait for.
  if (!std::isfinite(timeout) || timeout < 0) return;
  auto& clock = shared.clock;
  const os::SteadyTime deadline = clock.now() + to_nanoseconds(std::min(timeout, kLongestWait));
  for (;;) {
    const double q = quiet_seconds(shared, region);
    if (q >= quiet) return;
    const os::SteadyTime now = clock.now();
    if (now >= deadline) return;
    const double remaining = std::chrono::duration<double>(deadline - now).count();
    double wait = std::min(quiet - q, remaining);
    if (!(wait <= remaining)) wait = remaining;  // a quiet time that is not a number
    clock.sleep_for(to_nanoseconds(wait + kWakeMargin));
  }
}

void keep_capture_active(SharedCapture& shared) {
  const os::SteadyTime until = shared.clock.now() + kKeepActive;
  std::lock_guard guard(shared.active_until_lock);
  shared.active_until = until;
}

void watch_changes(SharedCapture& shared, const std::string& name) {
  std::lock_guard guard(shared.tracker_lock);
  ChangeTracker& t = shared.tracker;
  if (t.subscribers.contains(name)) return;
  t.subscribers.emplace(name, std::vector<std::uint8_t>(std::max<std::size_t>(t.rows * t.cols, 1), 1));
}

std::optional<TileMask> take_changed_tiles(SharedCapture& shared, const std::string& name, bool settled) {
  std::lock_guard guard(shared.tracker_lock);
  ChangeTracker& t = shared.tracker;
  auto it = t.subscribers.find(name);
  if (it == t.subscribers.end()) return std::nullopt;
  std::vector<std::uint8_t>& sub = it->second;
  const std::size_t n = t.rows * t.cols;
  if (sub.size() != n) sub.assign(n, 1);  // the grid changed since the mask was made
  TileMask result{{}, t.rows, t.cols};
  if (!settled || sub.size() != t.heat.size()) {
    result.mask = sub;
    std::fill(sub.begin(), sub.end(), 0);
    return result;
  }
  result.mask.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool animated = t.heat[i] >= kAnimatedHeat;
    const bool changed = sub[i] != 0;
    result.mask[i] = changed && !animated;
    // Changed tiles that are still animated wait for a later read.
    sub[i] = changed && animated;
  }
  return result;
}

std::optional<TileMask> peek_changed_tiles(SharedCapture& shared, const std::string& name) {
  std::lock_guard guard(shared.tracker_lock);
  ChangeTracker& t = shared.tracker;
  auto it = t.subscribers.find(name);
  if (it == t.subscribers.end()) return std::nullopt;
  const std::size_t n = t.rows * t.cols;
  if (it->second.size() != n) return TileMask{std::vector<std::uint8_t>(n, 1), t.rows, t.cols};
  return TileMask{it->second, t.rows, t.cols};
}

std::vector<PixelRect> changed_regions(SharedCapture& shared, std::span<const std::uint8_t> mask,
                                       std::size_t rows, std::size_t cols) {
  const auto [w, h] = frame_size(shared);
  std::vector<PixelRect> regions;
  if (rows == 0 || cols == 0 || mask.size() < rows * cols) return regions;
  std::vector<std::uint8_t> visited(rows * cols, 0);
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < rows * cols; ++start) {
    if (!mask[start] || visited[start]) continue;
    visited[start] = 1;
    stack.push_back(start);
    std::size_t min_r = start / cols, max_r = min_r, min_c = start % cols, max_c = min_c;
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const std::size_t r = at / cols, c = at % cols;
      min_r = std::min(min_r, r);
      max_r = std::max(max_r, r);
      min_c = std::min(min_c, c);
      max_c = std::max(max_c, c);
      for (std::size_t nr = r > 0 ? r - 1 : 0; nr <= std::min(r + 1, rows - 1); ++nr) {
        for (std::size_t nc = c > 0 ? c - 1 : 0; nc <= std::min(c + 1, cols - 1); ++nc) {
          const std::size_t i = nr * cols + nc;
          if (mask[i] && !visited[i]) {
            visited[i] = 1;
            stack.push_back(i);
          }
        }
      }
    }
    regions.push_back(PixelRect{
        static_cast<std::int64_t>(min_c) * kTileSize,
        static_cast<std::int64_t>(min_r) * kTileSize,
        std::min(static_cast<std::int64_t>(max_c + 1) * kTileSize, static_cast<std::int64_t>(w)),
        std::min(static_cast<std::int64_t>(max_r + 1) * kTileSize, static_cast<std::int64_t>(h)),
    });
  }
  return regions;
}

}  // namespace talvoro::capture
