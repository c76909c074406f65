#include "capture/capture_loop.h"

#include <gtest/gtest.h>

#include <atomic>

#include "capture/frame_access.h"
#include "capture_fakes.h"

namespace talvoro::capture {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSource;
using testing::solid_frame;

class CaptureLoopTest : public ::testing::Test {
 protected:
  CaptureLoopTest()
      : scoped_(clock_),
        shared_(std::make_shared<SharedCapture>(clock_.now())),
        script_(std::make_shared<ScriptedSource::Shared>()) {
    set_capture_rate(*shared_, 60, 15);
    loop_ = std::make_unique<CaptureLoop>(shared_, std::make_unique<ScriptedSource>(script_),
                                          [this] { return blocked_.load(); });
  }
  void image(std::uint8_t grey, PixelRect box = {}, std::uint8_t box_grey = 0, std::uint64_t w = 64,
             std::uint64_t h = 64) {
    script_->frames.push_back(solid_frame(w, h, grey, box, box_grey));
  }
  std::optional<std::string> error() {
    std::lock_guard g(shared_->status_lock);
    return shared_->status.error;
  }
  std::uint32_t fps_now() {
    std::lock_guard g(shared_->status_lock);
    return shared_->status.fps_now;
  }
  std::uint8_t first_pixel() {
    std::lock_guard g(shared_->frame_lock);
    return shared_->frame->pixels[0];
  }
  bool has_frame() {
    std::lock_guard g(shared_->frame_lock);
    return shared_->frame.has_value();
  }

  os::ManualClock clock_;
  os::ScopedClock scoped_;
  std::shared_ptr<SharedCapture> shared_;
  std::shared_ptr<ScriptedSource::Shared> script_;
  std::atomic<bool> blocked_{false};
  std::unique_ptr<CaptureLoop> loop_;
};

TEST_F(CaptureLoopTest, FirstImageResetsTheTrackerAndGivesSequenceOne) {
  watch_changes(*shared_, "ocr");
  image(40);
  EXPECT_TRUE(loop_->run_pass());
  EXPECT_EQ(current_change_seq(*shared_), 1u);
  EXPECT_EQ(frame_size(*shared_), (std::pair<std::uint64_t, std::uint64_t>{64, 64}));
  EXPECT_EQ(first_pixel(), 40);
  EXPECT_EQ(shared_->frames.load(), 1u);
  EXPECT_EQ(shared_->new_frames.load(), 1u);
  EXPECT_EQ(script_->timeouts, std::vector<std::chrono::milliseconds>{100ms});
  EXPECT_EQ(take_changed_tiles(*shared_, "ocr", false)->mask, std::vector<std::uint8_t>{1});
  // Only a fresh duplicator waits for its first image; later passes poll.
  EXPECT_TRUE(loop_->run_pass());
  EXPECT_EQ(script_->timeouts.back(), 0ms);
}

TEST_F(CaptureLoopTest, FreshDuplicatorWaitsTenTimes100ms) {
  EXPECT_TRUE(loop_->run_pass());
  EXPECT_EQ(script_->timeouts, std::vector<std::chrono::milliseconds>(10, 100ms));
  EXPECT_FALSE(has_frame());
  EXPECT_EQ(shared_->frames.load(), 1u);  // no image is no failure
  EXPECT_FALSE(error());
}

TEST_F(CaptureLoopTest, PassWithoutNewImageCountsClearsTheErrorAndCools) {
  image(40);
  loop_->run_pass();
  {
    std::lock_guard g(shared_->tracker_lock);
    shared_->tracker.heat[0] = 0.5f;
  }
  {
    std::lock_guard g(shared_->status_lock);
    shared_->status.error = "DXGI: earlier";
  }
  script_->frames.push_back(os::AcquireNoImage{});  // only the pointer moved
  loop_->run_pass();
  EXPECT_EQ(shared_->frames.load(), 2u);
  EXPECT_EQ(shared_->new_frames.load(), 1u);
  EXPECT_EQ(current_change_seq(*shared_), 1u);
  EXPECT_FALSE(error());
  EXPECT_FLOAT_EQ(shared_->tracker.heat[0], 0.45f);
}

TEST_F(CaptureLoopTest, ChangedImageIsPublishedAndCounted) {
  watch_changes(*shared_, "vision");
  script_->opens.push_back(os::CaptureSize{256, 128});
  image(40, {}, 0, 256, 128);
  loop_->run_pass();
  take_changed_tiles(*shared_, "vision", false);
  image(40, {70, 10, 140, 60}, 200, 256, 128);  // inside tiles (0, 1) and (0, 2)
  loop_->run_pass();
  EXPECT_EQ(current_change_seq(*shared_), 2u);
  EXPECT_EQ(take_changed_tiles(*shared_, "vision", false)->mask,
            (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));
  auto copy = copy_frame_region(*shared_, PixelRect{72, 16, 73, 17});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->pixels[0], 200);
  // The same picture again: a new image but no change.
  image(40, {70, 10, 140, 60}, 200, 256, 128);
  loop_->run_pass();
  EXPECT_EQ(current_change_seq(*shared_), 2u);
  EXPECT_EQ(shared_->new_frames.load(), 3u);
}

TEST_F(CaptureLoopTest, AccessLostKeepsTheLastImageAndRecovers) {
  watch_changes(*shared_, "ocr");
  image(40);
  loop_->run_pass();
  take_changed_tiles(*shared_, "ocr", false);
  const std::uint64_t frames = shared_->frames.load();
  script_->frames.push_back(os::CaptureError{0x887A0026, "The desktop duplication interface is invalid. (0x887A0026)"});
  const os::SteadyTime before = clock_.now();
  loop_->run_pass();
  EXPECT_EQ(error(), "DXGI: The desktop duplication interface is invalid. (0x887A0026)");
  EXPECT_EQ(clock_.now() - before, 500ms);
  EXPECT_EQ(script_->close_calls, 1);
  EXPECT_EQ(shared_->frames.load(), frames);
  EXPECT_EQ(first_pixel(), 40);  // readers go on seeing the last good image

  image(90);
  loop_->run_pass();
  EXPECT_EQ(script_->open_calls, 2);
  EXPECT_FALSE(error());
  EXPECT_EQ(first_pixel(), 90);
  EXPECT_EQ(current_change_seq(*shared_), 2u);  // the new duplicator's first image resets
  EXPECT_EQ(take_changed_tiles(*shared_, "ocr", false)->mask, std::vector<std::uint8_t>{1});
}

TEST_F(CaptureLoopTest, SetUpFailureIsReportedAndRetried) {
  script_->opens.push_back(tl::unexpected(os::CaptureError{0, "no D3D11 device"}));
  const os::SteadyTime before = clock_.now();
  loop_->run_pass();
  EXPECT_EQ(error(), "DXGI: no D3D11 device");
  EXPECT_EQ(clock_.now() - before, 500ms);
  EXPECT_EQ(shared_->frames.load(), 0u);
  image(40);
  loop_->run_pass();
  EXPECT_EQ(script_->open_calls, 2);
  EXPECT_FALSE(error());
  EXPECT_TRUE(has_frame());
}

TEST_F(CaptureLoopTest, SizeChangePublishesANewFrameAndResets) {
  image(40);
  loop_->run_pass();
  script_->frames.push_back(os::CaptureError{0x887A0026, "lost"});
  loop_->run_pass();
  script_->opens.push_back(os::CaptureSize{130, 70});
  image(40, {}, 0, 130, 70);
  loop_->run_pass();
  EXPECT_EQ(frame_size(*shared_), (std::pair<std::uint64_t, std::uint64_t>{130, 70}));
  std::lock_guard g(shared_->tracker_lock);
  EXPECT_EQ(shared_->tracker.rows, 2u);
  EXPECT_EQ(shared_->tracker.cols, 3u);
}

TEST_F(CaptureLoopTest, BlockedApplicationInFrontDropsTheFrame) {
  image(40);
  loop_->run_pass();
  const std::uint64_t seq = current_change_seq(*shared_);
  blocked_ = true;
  // The check runs only when more than 250 ms passed since the last one.
  clock_.advance(200ms);
  image(50);
  loop_->run_pass();
  EXPECT_TRUE(has_frame());
  EXPECT_FALSE(shared_->paused_blocked_app.load());
  clock_.advance(100ms);
  const os::SteadyTime before = clock_.now();
  loop_->run_pass();
  EXPECT_TRUE(shared_->paused_blocked_app.load());
  EXPECT_FALSE(has_frame());
  EXPECT_EQ(frame_size(*shared_), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(clock_.now() - before, 250ms);
  EXPECT_EQ(script_->open_calls, 1);  // the duplicator stays
  const auto acquired = script_->timeouts.size();
  loop_->run_pass();
  EXPECT_EQ(script_->timeouts.size(), acquired);  // nothing is captured meanwhile

  blocked_ = false;
  clock_.advance(300ms);
  image(60);
  loop_->run_pass();
  EXPECT_FALSE(shared_->paused_blocked_app.load());
  EXPECT_EQ(first_pixel(), 60);
  EXPECT_EQ(current_change_seq(*shared_), seq + 1);  // the first image after it resets
}

TEST_F(CaptureLoopTest, RateFollowsChangesActionsAndDormancy) {
  image(40);
  loop_->run_pass();
  struct Case {
    std::chrono::milliseconds since_change;
    std::chrono::milliseconds active_left;  // active_until - now
    bool dormant;
    std::uint32_t rate;
  } cases[] = {
      {1400ms, -1ms, false, 60}, {1500ms, 0ms, false, 15},  {5000ms, 1ms, false, 60}, {100ms, -1ms, true, 2},
      {100ms, 0ms, true, 2},     {5000ms, 200ms, true, 60}, {5000ms, 0ms, true, 2},
  };
  for (const auto& c : cases) {
    const os::SteadyTime now = clock_.now();
    shared_->last_change = now - c.since_change;
    shared_->active_until = now + c.active_left;
    shared_->dormant = c.dormant;
    loop_->run_pass();
    EXPECT_EQ(fps_now(), c.rate) << c.since_change.count() << " " << c.active_left.count() << " "
                                 << c.dormant;
  }
}

TEST_F(CaptureLoopTest, PacingWaitsForTheNextTickAndWakesAtOnce) {
  image(40);
  loop_->run_pass();  // the wake set at creation starts the schedule now
  os::SteadyTime before = clock_.now();
  loop_->run_pass();
  EXPECT_EQ(clock_.now() - before, std::chrono::nanoseconds(1'000'000'000 / 60));

  set_capture_rate(*shared_, 30, 60);
  EXPECT_EQ(shared_->fps.load(), 30u);
  EXPECT_EQ(shared_->idle_fps.load(), 30u);
  before = clock_.now();
  loop_->run_pass();
  EXPECT_EQ(clock_.now(), before);  // woken: the next pass starts at once
  EXPECT_FALSE(shared_->wake);
  before = clock_.now();
  loop_->run_pass();
  EXPECT_EQ(clock_.now() - before, std::chrono::nanoseconds(1'000'000'000 / 30));
}

TEST_F(CaptureLoopTest, LatePassRestartsTheSchedule) {
  image(40);
  loop_->run_pass();
  loop_->run_pass();
  // A failure sleeps outside the schedule, and time moves on further before the next pass.
  script_->frames.push_back(os::CaptureError{1, "lost"});
  loop_->run_pass();
  clock_.advance(600ms);
  image(40);
  const os::SteadyTime before = clock_.now();
  loop_->run_pass();
  EXPECT_EQ(clock_.now(), before);  // late: at once, no catch-up burst
  loop_->run_pass();
  EXPECT_EQ(clock_.now() - before, std::chrono::nanoseconds(1'000'000'000 / 60));
}

TEST_F(CaptureLoopTest, StopsWhenRunningIsCleared) {
  image(40);
  loop_->run_pass();
  stop_capture(*shared_);
  EXPECT_FALSE(loop_->run_pass());
  EXPECT_EQ(script_->close_calls, 1);
}

TEST(StartCapture, BlockedApplicationAtStartGivesNoFrameAfterThreeSeconds) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  auto script = std::make_shared<ScriptedSource::Shared>();
  const os::SteadyTime start = clock.now();
  StartedCapture started = start_capture(std::make_unique<ScriptedSource>(script), [] { return true; });
  EXPECT_GE(clock.now() - start, 3s);
  {
    std::lock_guard g(started.shared->frame_lock);
    EXPECT_FALSE(started.shared->frame);
  }
  {
    std::lock_guard g(started.shared->status_lock);
    EXPECT_FALSE(started.shared->status.error);
  }
  stop_capture(*started.shared);
  started.thread.join();
  EXPECT_EQ(script->open_calls, 0);
}

TEST(StartCapture, ReturnsWithTheFirstImage) {
  // On the real clock: the wait for the first image races the thread, and ends as soon as the
  // image is published (a few milliseconds).
  auto script = std::make_shared<ScriptedSource::Shared>();
  script->frames.push_back(solid_frame(64, 64, 7));
  StartedCapture started = start_capture(std::make_unique<ScriptedSource>(script), [] { return false; });
  stop_capture(*started.shared);
  started.thread.join();
  std::lock_guard g(started.shared->frame_lock);
  ASSERT_TRUE(started.shared->frame);
  EXPECT_EQ(started.shared->frame->pixels[0], 7);
  EXPECT_EQ(started.shared->fps.load(), 60u);
  EXPECT_EQ(started.shared->idle_fps.load(), 15u);
}

}  // namespace
}  // namespace talvoro::capture
