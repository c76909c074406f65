// The activity log: token estimates of texts, pictures and whole calls, the bounded queue with
// its running totals, the copies the window reads, and the compact count labels.

#include "activity/activity_log.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/clock.h"

namespace talvoro::activity {
namespace {

using Json = nlohmann::ordered_json;
using tools::PictureSize;

TEST(ActivityLog, EstimateTokens) {
  struct Case {
    std::string text;
    std::uint64_t tokens;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"{}", 1},
      {"hello world", 4},         // 11 / 3.6
      {"абвгдежзий", 4},          // 10 / 2.6, twenty bytes
      {"abc", 1},                 // 0.83 rounds up
      {"abcdefghijklmnopqr", 5},  // exactly 5.0 stays 5
      {"ключ é", 3},              // 5 other characters, 1 ASCII: 1.92 + 0.28
      {std::string(36000, 'a'), 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_tokens(c.text), c.tokens) << c.text;
}

// Pictures count as the client scales them, with fractional sides: every picture at the pixel cap
// gives the same 1534.
TEST(ActivityLog, PictureTokens) {
  struct Case {
    PictureSize size;
    std::uint64_t tokens;
  };
  const std::vector<Case> cases = {
      {{800, 600}, 640},    {{100, 100}, 14},     {{1000, 1000}, 1334},
      {{1920, 1080}, 1534}, {{1568, 1568}, 1534}, {{3000, 2000}, 1534},
      {{0, 0}, 0},          {{750, 1}, 1},        {{0, 500}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(picture_tokens(c.size), c.tokens) << c.size.width << "x" << c.size.height;
}

TEST(ActivityLog, CallEstimateCountsTextArgumentsAndPictures) {
  // No arguments, no text: "{}" and the 4 of the call.
  EXPECT_EQ(call_token_estimate("", Json::object(), {}), 5u);
  // Null members stay in the arguments' text: {"a":null,"b":"é"} is 17 ASCII characters and é.
  EXPECT_EQ(call_token_estimate("ключ", Json{{"a", nullptr}, {"b", "é"}}, {}), 2u + 6u + 4u);
  EXPECT_EQ(call_token_estimate("", Json::object(), {PictureSize{800, 600}, PictureSize{100, 100}}),
            1u + 4u + 640u + 14u);
}

TEST(ActivityLog, RecordsDurationWithItsFraction) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  ToolCallContext context = tool_call_context("echo", "Эхо", Json{{"text", "hi"}});
  clock.advance(std::chrono::microseconds(12'345'678));
  record_tool_call(context, true, "hi", {});
  ActivityRecord last = recent_activity(1).back();
  EXPECT_DOUBLE_EQ(last.duration_ms, 12'345.678);
  EXPECT_EQ(last.description, "Эхо");
  EXPECT_EQ(last.arguments, R"({"text":"hi"})");
  // The manual clock's wall time starts 50 years of days after 1970.
  EXPECT_DOUBLE_EQ(last.started_at, 24.0 * 365 * 50 * 3600);

  // A monotonic clock that went backwards gives 0.
  context.started = clock.now() + std::chrono::seconds(1);
  record_tool_call(context, true, "", {});
  EXPECT_EQ(recent_activity(1).back().duration_ms, 0.0);
}

TEST(ActivityLog, KeepsTheNewest500AndTotalsOfAll) {
  ToolCallContext context;
  context.tool = "t";
  const ActivityTotals start = activity_totals();
  std::uint64_t sum = 0;
  for (int i = 1; i <= 501; ++i) {
    std::string text = std::to_string(i);
    sum += estimate_tokens(text) + 1 + 4;
    record_tool_call(context, true, text, {});
  }
  auto records = recent_activity(1000);
  ASSERT_EQ(records.size(), 500u);
  EXPECT_EQ(records.front().result_text, "2");
  EXPECT_EQ(records.back().result_text, "501");
  EXPECT_EQ(activity_totals().calls, start.calls + 501);
  EXPECT_EQ(activity_totals().tokens, start.tokens + sum);

  // Only the records asked for, oldest first.
  auto three = recent_activity(3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].result_text, "499");
  EXPECT_EQ(three[2].result_text, "501");
  EXPECT_TRUE(recent_activity(0).empty());
}

// Large calls: the arguments are kept as their compact text, and the log stays within 64 MiB by
// dropping its oldest records, while the totals and estimates count every call in full.
TEST(ActivityLog, KeepsWithinItsByteBudget) {
  const std::size_t big = 4u << 20;
  ToolCallContext context =
      tool_call_context("echo", "a large call", Json{{"text", std::string(big, 'a')}, {"none", nullptr}});
  EXPECT_EQ(context.arguments, R"({"text":")" + std::string(big, 'a') + R"(","none":null})");
  const ActivityTotals start = activity_totals();
  for (int i = 0; i < 40; ++i) record_tool_call(context, true, std::string(big, 'r'), {});
  EXPECT_LE(activity_log_bytes(), kActivityLogBytes);
  auto records = recent_activity(1000);
  ASSERT_FALSE(records.empty());
  EXPECT_LT(records.size(), 40u);
  EXPECT_EQ(records.back().arguments, context.arguments);
  EXPECT_EQ(records.back().result_text.size(), big);
  const std::uint64_t each = estimate_tokens(std::string(big, 'r')) + estimate_tokens(context.arguments) + 4;
  EXPECT_EQ(records.back().token_estimate, each);
  EXPECT_EQ(activity_totals().calls, start.calls + 40);
  EXPECT_EQ(activity_totals().tokens - start.tokens, 40 * each);
}

TEST(ActivityLog, FormatCount) {
  struct Case {
    double x;
    std::string ru;
    std::string en;
  };
  const std::vector<Case> cases = {
      {999, "999", "999"},
      {1000, "1,0 тыс", "1.0k"},
      {1250, "1,2 тыс", "1.2k"},  // a tie goes to the even digit
      {9999, "10,0 тыс", "10.0k"},
      {12345, "12 тыс", "12k"},
      {999999, "1000 тыс", "1000k"},
      {2'500'000, "2,5 млн", "2.5M"},
      {-5, "-5", "-5"},
      {12.9, "12", "12"},
      {std::nan(""), "0", "0"},
      {-1e30, "-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_count_in("ru", c.x), c.ru) << c.x;
    EXPECT_EQ(format_count_in("en", c.x), c.en) << c.x;
  }
}

}  // namespace
}  // namespace talvoro::activity
