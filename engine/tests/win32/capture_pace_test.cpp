// The capture's pace on the real clock: at the full rate of 60 passes a second the loop must not be
// held to the system's coarse timer tick (about 32 passes a second with 15.6 ms ticks).

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "../capture_fakes.h"
#include "capture/capture_loop.h"

namespace talvoro::capture {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSource;
using testing::solid_frame;

TEST(CapturePaceWin32, TheFullRateRunsSixtyPassesASecond) {
  auto script = std::make_shared<ScriptedSource::Shared>();
  script->frames.push_back(solid_frame(64, 64, 10));  // the first image at once
  auto shared = std::make_shared<SharedCapture>(os::clock().now());
  set_capture_rate(*shared, 60, 15);
  {
    std::lock_guard lock(shared->active_until_lock);
    shared->active_until = os::clock().now() + 60s;  // an agent at work: the full rate throughout
  }
  std::thread thread([&] {
    CaptureLoop loop(shared, std::make_unique<ScriptedSource>(script), [] { return false; });
    loop.run();
  });
  std::this_thread::sleep_for(500ms);
  const std::uint64_t first = shared->frames.load();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  const std::uint64_t passes = shared->frames.load() - first;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop_capture(*shared);
  thread.join();

  const double rate = static_cast<double>(passes) / seconds;
  std::printf("capture pace at 60 passes a second: %.1f passes a second\n", rate);
  ::testing::Test::RecordProperty("passes_per_second", static_cast<int>(rate));
  EXPECT_GT(rate, 45.0);
  EXPECT_LT(rate, 62.0);
}

}  // namespace
}  // namespace talvoro::capture
