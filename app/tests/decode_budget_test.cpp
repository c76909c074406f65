/*
 * Checks that take() hands out shares of a fixed budget and blocks the caller until enough has
 * been given back, which happens when a share is destroyed. The threaded tests keep the first
 * share in an optional, so that reset() frees it at a chosen moment. They wait for waiting() to
 * reach 1 before asserting that the second thread is held up, as it might otherwise just not have
 * started.
 */
#include "answer/decode_budget.h"

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"

namespace talvoro::answer {
namespace {

TEST(DecodeBudget, ADecodeWaitsWhileTheBudgetIsSpent) {
  DecodeBudget budget(100);
  std::optional<DecodeBudget::Share> first;
  first.emplace(budget.take(60));
  std::atomic<bool> second_in{false};
  std::thread second([&] {
    // 60 + 50 is over 100, so this waits until the first 60 are back.
    const DecodeBudget::Share share = budget.take(50);
    second_in = true;
  });
  EXPECT_TRUE(testing::eventually([&] { return budget.waiting() == 1; }));
  EXPECT_FALSE(second_in.load());
  EXPECT_EQ(budget.in_use(), 60u);
  first.reset();
  second.join();
  EXPECT_TRUE(second_in.load());
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

TEST(DecodeBudget, OneLargerThanTheBudgetRunsAloneAndSmallOnesShareIt) {
  DecodeBudget budget(100);
  {
    // 30 + 30 + 40 fills the budget exactly and must not wait; otherwise this lone thread would
    // hang.
    const DecodeBudget::Share a = budget.take(30), b = budget.take(30), c = budget.take(40);
    EXPECT_EQ(budget.in_use(), 100u);
  }
  std::optional<DecodeBudget::Share> small;
  small.emplace(budget.take(10));
  std::atomic<bool> large_in{false};
  std::thread large([&] {
    // 500 can never fit into 100, so it is let in once nothing else is in use.
    const DecodeBudget::Share share = budget.take(500);
    large_in = true;
  });
  EXPECT_TRUE(testing::eventually([&] { return budget.waiting() == 1; }));
  EXPECT_FALSE(large_in.load()) << "it waits until it is the only one";
  small.reset();
  large.join();
  EXPECT_TRUE(large_in.load());
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(DecodeBudget, TheCostCountsTheSamplesThePictureAndTheFittedCopy) {
  // An 8000 x 8000 picture: 8-bit RGBA, 16-bit RGBA, and 16-bit grey, each fitted to 2560 x 2560.
  const std::uint64_t px = 64'000'000, fitted = 2560 * 2560;
  // 256,000,000 + 8,000 + 256,000,000 + 26,214,400 = 538,222,400; two bytes per sample raise the
  // first term to 512,000,000.
  EXPECT_EQ(decode_cost(8000, 8000, 4, false, fitted), px * 4 + 8000 + px * 4 + fitted * 4);
  EXPECT_EQ(decode_cost(8000, 8000, 4, true, fitted), px * 8 + 8000 + px * 4 + fitted * 4);
  EXPECT_EQ(decode_cost(8000, 8000, 1, true, fitted), px * 2 + 8000 + px * 4 + fitted * 4);
  // The process-wide budget holds one 16-bit 8000 x 8000 picture.
  EXPECT_LE(decode_cost(8000, 8000, 4, true, fitted), decode_budget().capacity());
}

}  // namespace
}  // namespace talvoro::answer
