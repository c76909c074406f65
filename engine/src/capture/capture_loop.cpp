#include "capture/capture_loop.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "os/thread.h"

namespace talvoro::capture {

namespace {

using namespace std::chrono_literals;

constexpr auto kBlockCheckInterval = 250ms;
constexpr auto kBlockedSleep = 250ms;
constexpr auto kFailureSleep = 500ms;
constexpr int kFirstGrabAttempts = 10;
constexpr auto kFirstGrabTimeout = 100ms;
constexpr auto kChangeKeepsFullRate = 1500ms;
constexpr std::uint32_t kDormantRate = 2;
constexpr auto kFirstImageWait = 3s;
constexpr auto kFirstImagePoll = 10ms;
// Up to this pace a timer tick of 15.6 ms stays within a third of the period.
constexpr std::uint32_t kCoarseTickRate = 20;

std::string dxgi_text(const os::CaptureError& e) {
  return "DXGI: " + e.text;
}

void set_error(SharedCapture& shared, std::optional<std::string> error) {
  std::lock_guard guard(shared.status_lock);
  shared.status.error = std::move(error);
}

}  // namespace

void set_capture_rate(SharedCapture& shared, std::uint32_t fps, std::uint32_t idle_fps) {
  shared.fps.store(fps);
  shared.idle_fps.store(std::min(idle_fps, fps));
  {
    std::lock_guard guard(shared.wake_lock);
    shared.wake = true;
  }
  shared.wake_cond.notify_all();
}

CaptureLoop::CaptureLoop(std::shared_ptr<SharedCapture> shared, std::unique_ptr<os::FrameSource> source,
                         BlockedCheck blocked)
    : shared_(std::move(shared)), source_(std::move(source)), blocked_(std::move(blocked)) {
  const os::SteadyTime start = shared_->clock.now();
  last_block_check_ = start - 1s;  // so that the first pass checks
  next_tick_ = start;
}

CaptureLoop::~CaptureLoop() {
  if (duplicator_) source_->close();
}

void CaptureLoop::run() {
  while (run_pass()) {
  }
}

bool CaptureLoop::blocked_in_front(os::SteadyTime pass_start) {
  const auto since = pass_start - last_block_check_;
  if (since > kBlockCheckInterval) {  // a clock that went backwards gives a negative span: no check
    shared_->paused_blocked_app.store(blocked_ && blocked_());
    last_block_check_ = pass_start;
  }
  return shared_->paused_blocked_app.load();
}

bool CaptureLoop::make_duplicator() {
  auto size = source_->open();
  if (!size) {
    source_->close();
    set_error(*shared_, dxgi_text(size.error()));
    fine_timer_.reset();
    shared_->clock.sleep_for(kFailureSleep);
    return false;
  }
  duplicator_ = Duplicator{*size, true};
  work_.assign(static_cast<std::size_t>(size->width * size->height * 4), 0);
  return true;
}

void CaptureLoop::drop_duplicator(const std::string& error) {
  source_->close();
  duplicator_.reset();
  prev_sample_.reset();
  set_error(*shared_, error);
  fine_timer_.reset();
  shared_->clock.sleep_for(kFailureSleep);
}

CaptureLoop::Grab CaptureLoop::grab() {
  const std::uint64_t w = duplicator_->size.width;
  const std::uint64_t h = duplicator_->size.height;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  if (work_.size() != row_bytes * h) {
    drop_duplicator("grab_into: wrong buffer size");
    return Grab::Failed;
  }
  const int attempts = duplicator_->first_grab ? kFirstGrabAttempts : 1;
  const auto timeout = duplicator_->first_grab ? kFirstGrabTimeout : 0ms;
  for (int i = 0; i < attempts; ++i) {
    os::AcquireResult got = source_->acquire(timeout);
    if (auto* e = std::get_if<os::CaptureError>(&got)) {
      drop_duplicator(dxgi_text(*e));
      return Grab::Failed;
    }
    auto* image = std::get_if<os::AcquireImage>(&got);
    if (!image) continue;  // a time-out, or a frame with nothing new drawn
    for (std::uint64_t y = 0; y < h; ++y) {
      std::memcpy(work_.data() + y * row_bytes, image->bytes + y * image->pitch, row_bytes);
    }
    source_->release();
    duplicator_->first_grab = false;
    return Grab::Image;
  }
  return Grab::NoImage;
}

void CaptureLoop::publish_and_track() {
  const std::uint64_t w = duplicator_->size.width;
  const std::uint64_t h = duplicator_->size.height;
  const std::size_t bytes = static_cast<std::size_t>(w * h * 4);
  shared_->new_frames.fetch_add(1);
  Sample sample = take_sample(work_, w, h);
  {
    std::lock_guard guard(shared_->frame_lock);
    auto& frame = shared_->frame;
    if (frame && frame->width == w && frame->height == h) {
      // Exchange, not copy: the old image becomes the next working buffer.
      std::swap(frame->pixels, work_);
    } else {
      frame = Frame{std::move(work_), w, h};
      work_.assign(bytes, 0);
    }
  }
  if (work_.size() != bytes) work_.assign(bytes, 0);

  if (prev_sample_ && prev_sample_->rows == sample.rows && prev_sample_->cols == sample.cols) {
    TileChanges changes = tile_change_mask(prev_sample_->bytes, sample.bytes, sample.rows, sample.cols);
    bool any_tile = false;
    for (std::uint8_t b : changes.mask) any_tile = any_tile || b;
    if (changes.any_sample_changed && any_tile) {
      record_changes(*shared_, changes.mask);
    } else {
      decay_heat(*shared_);
    }
  } else {
    reset_tracker(*shared_, w, h);
  }
  prev_sample_ = std::move(sample);
}

std::uint32_t CaptureLoop::choose_rate(os::SteadyTime now) const {
  os::SteadyTime last_change;
  {
    std::lock_guard guard(shared_->last_change_lock);
    last_change = shared_->last_change;
  }
  os::SteadyTime active_until;
  {
    std::lock_guard guard(shared_->active_until_lock);
    active_until = shared_->active_until;
  }
  const bool active = now < active_until;
  std::uint32_t rate =
      (now - last_change < kChangeKeepsFullRate || active) ? shared_->fps.load() : shared_->idle_fps.load();
  if (shared_->dormant.load() && !active) rate = kDormantRate;
  return rate;
}

void CaptureLoop::pace(std::uint32_t rate) {
  // A 15.6 ms tick would stretch a 16.7 ms pace to two ticks: 60 passes a second would be 32.
  if (rate > kCoarseTickRate) {
    if (!fine_timer_) fine_timer_.emplace();
  } else {
    fine_timer_.reset();
  }
  next_tick_ += std::chrono::nanoseconds(1'000'000'000 / std::max<std::uint32_t>(rate, 1));
  auto& clock = shared_->clock;
  if (clock.now() >= next_tick_) {
    // A late pass never leads to a burst of catch-up passes.
    next_tick_ = clock.now();
    return;
  }
  std::unique_lock lock(shared_->wake_lock);
  clock.wait_until(lock, shared_->wake_cond, next_tick_, [this] { return shared_->wake; });
  if (shared_->wake) {
    shared_->wake = false;
    next_tick_ = clock.now();
  }
}

bool CaptureLoop::run_pass() {
  if (!shared_->running.load()) {
    if (duplicator_) source_->close();
    duplicator_.reset();
    return false;
  }
  auto& clock = shared_->clock;
  const os::SteadyTime pass_start = clock.now();

  if (blocked_in_front(pass_start)) {
    prev_sample_.reset();
    {
      std::lock_guard guard(shared_->frame_lock);
      shared_->frame.reset();
    }
    fine_timer_.reset();
    clock.sleep_for(kBlockedSleep);
    return true;
  }

  if (!duplicator_ && !make_duplicator()) return true;

  const Grab got = grab();
  if (got == Grab::Failed) return true;

  set_error(*shared_, std::nullopt);
  shared_->frames.fetch_add(1);
  if (got == Grab::NoImage) {
    decay_heat(*shared_);
  } else {
    publish_and_track();
  }

  const os::SteadyTime now = clock.now();
  const std::uint32_t rate = choose_rate(now);
  {
    std::lock_guard guard(shared_->status_lock);
    shared_->status.loop_ms = std::chrono::duration<double, std::milli>(now - pass_start).count();
    shared_->status.fps_now = rate;
  }
  pace(rate);
  return true;
}

void capture_thread_main(std::shared_ptr<SharedCapture> shared, std::unique_ptr<os::FrameSource> source,
                         BlockedCheck blocked) {
  os::set_current_thread_name("capture");
  CaptureLoop loop(std::move(shared), std::move(source), std::move(blocked));
  loop.run();
}

StartedCapture start_capture(std::unique_ptr<os::FrameSource> source, BlockedCheck blocked, os::Clock& clock) {
  StartedCapture started;
  started.shared = std::make_shared<SharedCapture>(clock.now(), clock);
  set_capture_rate(*started.shared, 60, 15);
  const os::SteadyTime deadline = clock.now() + kFirstImageWait;
  try {
    started.thread = std::thread(capture_thread_main, started.shared, std::move(source), std::move(blocked));
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("capture thread ") + e.what());
  }
  SharedCapture& shared = *started.shared;
  for (;;) {
    {
      std::shared_lock guard(shared.frame_lock);
      if (shared.frame) break;
    }
    if (clock.now() > deadline) break;
    {
      std::lock_guard guard(shared.status_lock);
      if (shared.status.error) break;
    }
    clock.sleep_for(kFirstImagePoll);
  }
  return started;
}

void stop_capture(SharedCapture& shared) {
  shared.running.store(false);
  {
    std::lock_guard guard(shared.wake_lock);
    shared.wake = true;
  }
  shared.wake_cond.notify_all();
}

}  // namespace talvoro::capture
