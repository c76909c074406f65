// Desktop duplication. Wine has none: there the capture must report the failing call and keep
// retrying. On Windows it must show what is on screen: a picture this test puts there.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "capture/capture_loop.h"
#include "os/capture.h"
#include "test_windows.h"
#include "under_wine.h"

namespace talvoro::capture {
namespace {

using namespace std::chrono_literals;

// Passes every call to the desktop source and counts the set-up attempts.
struct CountingSource final : os::FrameSource {
  struct Counter {
    std::mutex m;
    std::condition_variable cv;
    int opens = 0;
  };
  CountingSource(std::shared_ptr<Counter> c) : counter(std::move(c)) {}
  tl::expected<os::CaptureSize, os::CaptureError> open() override {
    auto r = inner->open();
    {
      std::lock_guard g(counter->m);
      ++counter->opens;
    }
    counter->cv.notify_all();
    return r;
  }
  os::AcquireResult acquire(std::chrono::milliseconds t) override { return inner->acquire(t); }
  void release() override { inner->release(); }
  void close() override { inner->close(); }

  std::unique_ptr<os::FrameSource> inner = os::make_desktop_frame_source();
  std::shared_ptr<Counter> counter;
};

TEST(DxgiCapture, ReportsTheFailingCallAndKeepsRunning) {
  if (!testing::under_wine()) GTEST_SKIP() << "duplication works on Windows: ShowsAPictureOnScreen checks it";
  // Virtual time, so that the 500 ms pauses between attempts take no real time.
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  auto counter = std::make_shared<CountingSource::Counter>();
  StartedCapture started = start_capture(std::make_unique<CountingSource>(counter), [] { return false; });
  {
    std::unique_lock lock(counter->m);
    ASSERT_TRUE(counter->cv.wait_for(lock, 60s, [&] { return counter->opens >= 3; }));
  }
  std::optional<std::string> error;
  {
    std::lock_guard g(started.shared->status_lock);
    error = started.shared->status.error;
  }
  stop_capture(*started.shared);
  started.thread.join();
  ASSERT_TRUE(error);
  RecordProperty("error", *error);
  EXPECT_EQ(error->rfind("DXGI: ", 0), 0u) << *error;
  EXPECT_GT(error->size(), 6u);
  EXPECT_EQ(started.shared->frames.load(), 0u);
  std::lock_guard g(started.shared->frame_lock);
  EXPECT_FALSE(started.shared->frame);
}

TEST(DxgiCapture, ShowsAPictureOnScreen) {
  if (testing::under_wine()) GTEST_SKIP() << "Wine has no desktop duplication: only real Windows checks this";
  // Physical pixels for the window's place, whatever the display's scale.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const RECT at{120, 140, 420, 340};
  const testing::KnownPicture picture;
  testing::WindowThread window([&] {
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    return testing::make_picture_window(at, picture);
  });
  ASSERT_TRUE(window.window());
  const std::vector<POINT> points{{at.left + 60, at.top + 100}, {at.right - 60, at.top + 100}};
  auto shows = [&](const testing::ScreenPixels& p) {
    return testing::near_colour(p[0], picture.left) && testing::near_colour(p[1], picture.right);
  };
  std::optional<testing::ScreenPixels> seen = testing::duplicated_pixels(points, shows);
  ASSERT_TRUE(seen) << "no image came from the duplication";
  EXPECT_TRUE(shows(*seen)) << std::hex << "left 0x" << (*seen)[0] << ", right 0x" << (*seen)[1];

  // The capture thread over the same source: the latest frame is the screen's size, no error.
  StartedCapture started = start_capture(os::make_desktop_frame_source(), [] { return false; });
  auto has_frame = [&] {
    std::lock_guard g(started.shared->frame_lock);
    return started.shared->frame.has_value();
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!has_frame() && std::chrono::steady_clock::now() < until) Sleep(50);
  std::optional<std::string> error;
  {
    std::lock_guard g(started.shared->status_lock);
    error = started.shared->status.error;
  }
  stop_capture(*started.shared);
  started.thread.join();
  ASSERT_TRUE(has_frame());
  EXPECT_FALSE(error) << *error;
  std::lock_guard g(started.shared->frame_lock);
  EXPECT_EQ(started.shared->frame->width, static_cast<std::uint64_t>(GetSystemMetrics(SM_CXSCREEN)));
}

}  // namespace
}  // namespace talvoro::capture
