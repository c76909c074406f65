#pragma once
// The reader side of the capture service: copies of the latest image, the change sequence and
// waits on it, quiet times, and per-subscriber changed tiles. Callable from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capture/frame.h"
#include "capture/shared_capture.h"

namespace talvoro::capture {

// The quiet time of a part of the screen that never changed.
inline constexpr double kNeverChanged = 1e9;

std::uint64_t current_change_seq(SharedCapture& shared);
// True when the change sequence differs from `seen` at the end of the wait.
bool wait_for_change(SharedCapture& shared, std::uint64_t seen, std::chrono::nanoseconds timeout);

// Width and height of the stored frame; (0, 0) when there is none.
std::pair<std::uint64_t, std::uint64_t> frame_size(SharedCapture& shared);
// A copy of the region clipped to the frame (the whole frame without one); none when there is no
// frame or the clipped region is empty. The copy's pixels go into `into`'s storage.
std::optional<Frame> copy_frame_region(SharedCapture& shared, const std::optional<PixelRect>& region,
                                       std::vector<std::uint8_t> into = {});

// Seconds since the last counted change of the screen, or of the tiles under the region.
double quiet_seconds(SharedCapture& shared, const std::optional<PixelRect>& region);
// Returns once the screen (or region) has been quiet for `quiet` seconds or `timeout` seconds
// have passed. A negative, infinite or not-a-number timeout returns at once.
void wait_until_still(SharedCapture& shared, double quiet, double timeout,
                      const std::optional<PixelRect>& region);

// Full rate for the next 3 s.
void keep_capture_active(SharedCapture& shared);

// Registers a subscriber; a new one's first read reports every tile.
void watch_changes(SharedCapture& shared, const std::string& name);
// The tiles that changed since the subscriber last looked; none for an unknown name. Settled
// holds back tiles that are still animated until their heat drops.
std::optional<TileMask> take_changed_tiles(SharedCapture& shared, const std::string& name, bool settled);
// The tiles take_changed_tiles would give now (not settled), left for the subscriber's next read.
std::optional<TileMask> peek_changed_tiles(SharedCapture& shared, const std::string& name);
// One rectangle per 8-connected group of changed tiles, in the order of their first tile.
std::vector<PixelRect> changed_regions(SharedCapture& shared, std::span<const std::uint8_t> mask,
                                       std::size_t rows, std::size_t cols);

}  // namespace talvoro::capture
