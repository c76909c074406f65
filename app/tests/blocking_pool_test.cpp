// The blocking pool: jobs run off the caller's thread, at most its limit of threads at once, and
// threads left idle for the keep-alive time end.
#include <atomic>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "pool/blocking_pool.h"
#include "support/eventually.h"

namespace talvoro::mcp {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, IdleThreadsEndAndNewJobsStillRun) {
  os::ManualClock clock;  // the pool's own: an idle wait passes at once
  BlockingPool pool(4, 10s, &clock);
  std::promise<void> started[3], release;
  std::shared_future<void> go = release.get_future().share();
  for (auto& s : started)
    pool.submit([&s, go] {
      s.set_value();
      go.wait();
    });
  for (auto& s : started) s.get_future().wait();
  EXPECT_EQ(pool.thread_count(), 3u);
  release.set_value();
  // With nothing to do for the keep-alive time, every thread ends.
  EXPECT_TRUE(testing::eventually([&] { return pool.thread_count() == 0; })) << pool.thread_count();
  EXPECT_GE(clock.now() - os::SteadyTime{}, 10s);
  std::promise<int> answer;
  // Move-only work is taken as well.
  auto value = std::make_unique<int>(7);
  pool.submit([&answer, value = std::move(value)] { answer.set_value(*value); });
  EXPECT_EQ(answer.get_future().get(), 7);
}

TEST(BlockingPool, NoMoreThreadsThanItsLimit) {
  BlockingPool pool(2);
  std::atomic<int> running{0}, most{0};
  std::promise<void> all_done;
  std::atomic<int> left{6};
  for (int i = 0; i < 6; ++i)
    pool.submit([&] {
      int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(20ms);
      --running;
      if (--left == 0) all_done.set_value();
    });
  all_done.get_future().wait();
  EXPECT_EQ(most.load(), 2);
  EXPECT_LE(pool.thread_count(), 2u);
}

}  // namespace
}  // namespace talvoro::mcp
