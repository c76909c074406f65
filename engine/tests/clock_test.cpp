/*
 * Checks that sleeping and waiting on a ManualClock installed by ScopedClock advance its virtual
 * time by the full duration.
 */
#include "os/clock.h"

#include <gtest/gtest.h>

namespace talvoro::os {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepAndTimedOutWaitAdvanceVirtualTime) {
  ManualClock manual;
  ScopedClock scoped(manual);
  SteadyTime start = clock().now();
  clock().sleep_for(15s);
  EXPECT_EQ(clock().now() - start, 15s);

  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  EXPECT_FALSE(clock().wait_until(lock, cv, clock().now() + 60s, [] { return false; }));
  EXPECT_EQ(clock().now() - start, 75s);
  // The predicate already holds, so the wait returns true without using any of its 60 s.
  EXPECT_TRUE(clock().wait_until(lock, cv, clock().now() + 60s, [] { return true; }));
  EXPECT_EQ(clock().now() - start, 75s);
}

}  // namespace
}  // namespace talvoro::os
