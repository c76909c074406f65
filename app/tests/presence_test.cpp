#include "presence/presence.h"

#include <gtest/gtest.h>

#include "config/switches.h"

namespace talvoro::presence {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class PresenceTest : public testing::Test {
 protected:
  void SetUp() override {
    set_pause_flag(false);
    reset_presence();
    set_presence_live(true);
  }
  void TearDown() override {
    set_presence_live(false);
    reset_presence();
    set_pause_flag(false);
  }
  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
};

TEST_F(PresenceTest, WhatEachCallCounts) {
  struct Case {
    std::string tool;
    bool paused;
    bool live;
    ActivityGuard guard;
    std::uint32_t running, acting;
  } cases[] = {
      {"screen", false, true, ActivityGuard::Counted, 1, 0},
      {"click", false, true, ActivityGuard::CountedActing, 1, 1},
      {"open", false, true, ActivityGuard::CountedActing, 1, 1},
      {"highlight", false, true, ActivityGuard::CountedActing, 1, 1},
      {"status", false, true, ActivityGuard::Nothing, 0, 0},
      {"notify_user", false, true, ActivityGuard::Nothing, 0, 0},
      {"show_answer", false, true, ActivityGuard::Nothing, 0, 0},
      {"clear_highlight", false, true, ActivityGuard::Nothing, 0, 0},
      {"click", true, true, ActivityGuard::Nothing, 0, 0},
      {"screen", false, false, ActivityGuard::Nothing, 0, 0},
  };
  for (const auto& c : cases) {
    set_pause_flag(c.paused);
    set_presence_live(c.live);
    ActivityGuard guard = begin_tool_call(c.tool, Json{{"target", "1.2"}});
    EXPECT_EQ(guard, c.guard) << c.tool;
    PresenceRecord during = presence_snapshot();
    EXPECT_EQ(during.running_calls, c.running) << c.tool;
    EXPECT_EQ(during.actions_in_flight, c.acting) << c.tool;
    if (c.running) {
      EXPECT_EQ(during.current_tool, c.tool);
      EXPECT_EQ(during.current_arguments, (Json{{"target", "1.2"}}));
    }
    end_tool_call(guard);
    PresenceRecord after = presence_snapshot();
    EXPECT_EQ(after.running_calls, 0u) << c.tool;
    EXPECT_EQ(after.actions_in_flight, 0u) << c.tool;
  }
}

TEST_F(PresenceTest, ThinkGapsBetweenCallsUnderAMinuteTheLastSixKept) {
  end_tool_call(begin_tool_call("screen", Json::object()));
  for (int seconds : {1, 2, 3, 61, 4, 5, 6, 7}) {
    clock_.advance(std::chrono::seconds(seconds));
    ActivityGuard outer = begin_tool_call("screen", Json::object());
    clock_.advance(500ms);
    // A call that starts while another runs adds no gap.
    end_tool_call(begin_tool_call("windows", Json::object()));
    end_tool_call(outer);
  }
  std::vector<std::chrono::nanoseconds> expected{2s, 3s, 4s, 5s, 6s, 7s};
  EXPECT_EQ(presence_snapshot().think_gaps, expected);
}

TEST_F(PresenceTest, CountsNeverGoBelowZero) {
  end_tool_call(ActivityGuard::CountedActing);
  EXPECT_EQ(presence_snapshot().running_calls, 0u);
  EXPECT_EQ(presence_snapshot().actions_in_flight, 0u);
}

}  // namespace
}  // namespace talvoro::presence
