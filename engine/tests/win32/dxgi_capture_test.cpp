// Wine has no desktop duplication: the capture must report the failing call and keep retrying.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "capture/capture_loop.h"
#include "os/capture.h"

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

}  // namespace
}  // namespace talvoro::capture
