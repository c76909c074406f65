/*
 * Checks that stopping the wiggle waits for the registered thread to end, or merely lets go of it
 * when the caller is that thread. Both threaded tests park their wiggle on a condition variable,
 * so it cannot end before it is registered.
 */
#include "overlay/cursor_wiggle.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace talvoro::overlay {
namespace {

TEST(CursorWiggle, StopWithoutAWiggleReturnsAtOnce) {
  stop_cursor_wiggle();
  stop_cursor_wiggle();
}

TEST(CursorWiggle, StopWaitsForTheRegisteredWiggleToEnd) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> ended = false;
  register_cursor_wiggle(std::thread([&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    ended = true;
  }));
  std::thread releaser([&] {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  });
  stop_cursor_wiggle();
  EXPECT_TRUE(ended);
  releaser.join();
}

TEST(CursorWiggle, CalledOnTheWiggleThreadItOnlyLetsGo) {
  std::mutex m;
  std::condition_variable cv;
  bool registered = false;
  std::atomic<bool> returned = false;
  std::thread wiggle([&] {
    {
      // Holds the wiggle until it is registered; an earlier stop would find nothing in the slot
      // and prove nothing.
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return registered; });
    }
    stop_cursor_wiggle();  // would deadlock if it joined itself
    returned = true;
  });
  // Read before the move, which leaves the local thread object with a default id.
  auto id = wiggle.get_id();
  register_cursor_wiggle(std::move(wiggle));
  {
    std::lock_guard lock(m);
    registered = true;
  }
  cv.notify_all();
  // The slot is empty once the wiggle took itself out; then stop has nothing left to wait for.
  while (!returned) std::this_thread::yield();
  stop_cursor_wiggle();
  EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace talvoro::overlay
