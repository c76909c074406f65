// When the server hands freed memory back: a moment after the work pauses, and every so often
// while it goes on without a pause; never while nothing has been done since the last time.
#include <gtest/gtest.h>

#include "main/heap_return.h"

namespace talvoro::mcp {
namespace {

using namespace std::chrono_literals;

struct Look {
  std::chrono::milliseconds at;  // since the start
  std::uint64_t work;            // the pool's finished jobs then
  bool due;
};

TEST(HeapReturn, AfterAPauseAndNowAndThenWhileBusy) {
  struct Case {
    std::string name;
    std::vector<Look> looks;
  } cases[] = {
      {"idle: nothing to return", {{0ms, 0, false}, {5000ms, 0, false}, {60000ms, 0, false}}},
      {"a burst, then a pause",
       {{0ms, 10, false},
        {500ms, 200, false},
        {1000ms, 200, false},
        {1500ms, 200, true},
        {2000ms, 200, false}}},
      {"work without a pause",
       {{0ms, 1, false},
        {4000ms, 9, false},
        {9500ms, 20, false},
        {10000ms, 21, true},
        {10500ms, 22, false},
        {19500ms, 40, false},
        {20500ms, 41, true}}},
      {"work again after a return",
       {{0ms, 5, false}, {1000ms, 5, true}, {30000ms, 6, false}, {31000ms, 6, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapReturn policy;
    const os::SteadyTime start{std::chrono::hours(1)};
    for (const Look& look : c.looks)
      EXPECT_EQ(policy.due(look.work, start + look.at), look.due) << "at " << look.at.count() << " ms";
  }
}

// The return runs as a job of the pool itself; that job alone is no work to return for.
TEST(HeapReturn, ItsOwnJobIsNoWork) {
  HeapReturn policy;
  const os::SteadyTime start{std::chrono::hours(1)};
  EXPECT_FALSE(policy.due(50, start));
  ASSERT_TRUE(policy.due(50, start + 1s));
  policy.returning();
  EXPECT_FALSE(policy.due(51, start + 2s));
  EXPECT_FALSE(policy.due(51, start + 60s));
  EXPECT_FALSE(policy.due(52, start + 61s));
  EXPECT_TRUE(policy.due(52, start + 62s));
}

}  // namespace
}  // namespace talvoro::mcp
