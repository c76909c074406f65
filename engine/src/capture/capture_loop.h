#pragma once
// The body of the "capture" thread: one pass takes the next desktop image when there is one,
// publishes it, tracks the changes and paces itself (full rate while the screen changes or after
// an agent action, idle rate while it is still, 2 a second while dormant).

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "capture/change_tracker.h"
#include "capture/shared_capture.h"
#include "os/capture.h"
#include "os/clock.h"
#include "os/timer_resolution.h"

namespace talvoro::capture {

// True when the window in front belongs to a blocked application.
using BlockedCheck = std::function<bool()>;

class CaptureLoop {
 public:
  CaptureLoop(std::shared_ptr<SharedCapture> shared, std::unique_ptr<os::FrameSource> source,
              BlockedCheck blocked);
  ~CaptureLoop();
  CaptureLoop(const CaptureLoop&) = delete;
  CaptureLoop& operator=(const CaptureLoop&) = delete;

  // One pass, its sleep or paced wait included; false once `running` is cleared.
  bool run_pass();
  void run();

 private:
  enum class Grab { Image, NoImage, Failed };

  bool blocked_in_front(os::SteadyTime pass_start);
  bool make_duplicator();
  Grab grab();
  void drop_duplicator(const std::string& error);
  void publish_and_track();
  std::uint32_t choose_rate(os::SteadyTime now) const;
  void pace(std::uint32_t rate);

  std::shared_ptr<SharedCapture> shared_;
  std::unique_ptr<os::FrameSource> source_;
  BlockedCheck blocked_;

  struct Duplicator {
    os::CaptureSize size;
    bool first_grab = true;
  };
  std::optional<Duplicator> duplicator_;
  std::vector<std::uint8_t> work_;
  std::optional<Sample> prev_sample_;
  os::SteadyTime last_block_check_;
  os::SteadyTime next_tick_;
  // Held while the pace is too fast for the system's coarse timer tick.
  std::optional<os::FineTimerResolution> fine_timer_;
};

// Runs the loop on the calling thread (named "capture") until `running` is cleared.
void capture_thread_main(std::shared_ptr<SharedCapture> shared, std::unique_ptr<os::FrameSource> source,
                         BlockedCheck blocked);

// Creates the service with the given parts and starts its thread, then waits up to 3 s for the
// first image (or a failure), all on `clock`. The thread is returned so that a test can stop and
// join it.
struct StartedCapture {
  std::shared_ptr<SharedCapture> shared;
  std::thread thread;
};
StartedCapture start_capture(std::unique_ptr<os::FrameSource> source, BlockedCheck blocked,
                             os::Clock& clock = os::clock());

// Ends the thread at the top of its next pass (for tests; the program never stops it).
void stop_capture(SharedCapture& shared);

}  // namespace talvoro::capture
