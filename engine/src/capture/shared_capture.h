#pragma once
// The state shared between the "capture" thread and every reader. One exists per process.
// Each lock guards one field and is held briefly. Lock order: the change lock may be held while
// the last-change lock is taken, and a reader may hold the tracker lock while it takes the frame
// or last-change lock; nothing takes the tracker lock while holding the frame, change or
// last-change lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "capture/change_tracker.h"
#include "capture/frame.h"
#include "os/clock.h"

namespace talvoro::capture {

struct CaptureStatus {
  double loop_ms = 0;  // the last complete pass
  std::uint32_t fps_now = 60;
  std::optional<std::string> error;  // the last capture failure
};

struct SharedCapture {
  // Every time of the service (its pace, its change times, its readers' waits) comes from one
  // clock, so that a thread that outlives a test's clock never uses it.
  explicit SharedCapture(os::SteadyTime created, os::Clock& clock = os::clock())
      : clock(clock), last_change(created), active_until(created) {}
  SharedCapture(const SharedCapture&) = delete;
  SharedCapture& operator=(const SharedCapture&) = delete;

  os::Clock& clock;

  // Readers share it: a /health waits for no screenshot's copy of the frame, nor one copy for
  // another; only the capture thread's publishing of a frame takes it alone.
  std::shared_mutex frame_lock;
  std::optional<Frame> frame;  // absent before the first image and while a blocked app is in front

  std::mutex tracker_lock;
  ChangeTracker tracker;

  std::mutex change_lock;
  std::condition_variable change_cond;
  std::uint64_t change_seq = 0;

  std::mutex status_lock;
  CaptureStatus status;

  std::mutex last_change_lock;
  os::SteadyTime last_change;

  std::mutex active_until_lock;
  os::SteadyTime active_until;  // full rate until then

  std::atomic<std::uint64_t> frames{0};      // passes that reached the duplication
  std::atomic<std::uint64_t> new_frames{0};  // new images taken

  std::mutex wake_lock;
  std::condition_variable wake_cond;
  bool wake = false;  // cuts the thread's sleep short

  std::atomic<std::uint32_t> fps{0};
  std::atomic<std::uint32_t> idle_fps{0};
  std::atomic<bool> dormant{false};
  std::atomic<bool> running{true};
  std::atomic<bool> paused_blocked_app{false};
};

// Full and idle rate in passes per second; the idle rate never exceeds the full one. Starts the
// next pass at once.
void set_capture_rate(SharedCapture& shared, std::uint32_t fps, std::uint32_t idle_fps);

}  // namespace talvoro::capture
