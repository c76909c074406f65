// The answer panel's threads running for real on the stand-in desktop: show_answer through the
// step executor starts the "answer-panel" thread, whose panel hooks the hold key on the
// "answer-hooks" thread; device input fed to the hooks scrolls the panel and closes the answer.

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "../answer_live.h"
#include "../wait_until.h"

#include "answer/answer_panel.h"
#include "i18n/tr.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
namespace msg = os::hook_message;
constexpr std::uint32_t kRightAlt = 165;

using live::wait_until;

std::optional<os::sim::SimWindow> panel() {
  return live::answer_panel_window();
}

std::string step(const char* arguments) {
  return live::show_answer_step(arguments);
}

TEST(ShowAnswerLive, ThePanelComesWithTheFirstAnswerAndFollowsTheHoldKey) {
  EXPECT_EQ(answer::answer_panel_state(), nullptr) << "nothing before the first show_answer";
  const int hooks_before = os::sim::installed_hook_count(os::kWhKeyboardLl);
  std::string text = "# Live answer\\n";
  for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + "\\n";
  const std::string arguments = R"({"text": ")" + text + R"(", "title": "  Live  "})";
  EXPECT_EQ(step(arguments.c_str()),
            "answer shown at the right edge of the screen (" + std::to_string(text.size() - 81) +
                " chars, 0 pictures); the user scrolls it holding " + i18n::tr("правый Alt"));
  ASSERT_TRUE(wait_until([] { return panel().has_value(); }));
  const answer::AnswerPanelService* service = answer::answer_panel_state();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->hold_key, "ralt");
  EXPECT_TRUE(wait_until([&] { return service->panel_shown.load(); }));
  os::sim::SimWindow w = *panel();
  EXPECT_EQ(w.rect.right, 1920 - 16);
  EXPECT_EQ(w.rect.height(), 769) << "capped at 0.74 of the 1040-pixel work area";
  EXPECT_EQ(w.display_affinity, os::kWdaExcludeFromCapture);
  EXPECT_TRUE(wait_until([&] {
    return os::sim::installed_hook_count(os::kWhKeyboardLl) == hooks_before + 1;
  })) << "the hold key is hooked while the panel shows";

  // Holding the key grabs the mouse: the wheel scrolls the panel, and the real cursor stays.
  const os::Point over{w.rect.left + 100, w.rect.top + 300};
  os::sim::desktop().set_cursor(over);
  EXPECT_TRUE(os::sim::feed_key(kRightAlt, true));
  ASSERT_TRUE(wait_until([] { return live::panel_cursor_window().has_value(); }));
  ASSERT_TRUE(wait_until([] { return os::sim::installed_hook_count(os::kWhMouseLl) >= 1; }));
  const std::vector<std::uint8_t> before = panel()->layered_picture->bgra;
  live::feed_wheel(over, -360);
  EXPECT_TRUE(wait_until([&] { return panel() && panel()->layered_picture->bgra != before; }))
      << "the text moved up";
  EXPECT_TRUE(os::sim::feed_mouse(msg::kMouseMove, {over.x + 40, over.y}));
  EXPECT_EQ(os::sim::desktop().cursor_pos(), over);
  EXPECT_TRUE(os::sim::feed_key(kRightAlt, false));
  EXPECT_TRUE(wait_until([] { return !live::panel_cursor_window().has_value(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(panel().has_value()) << "a press that used the mouse keeps the answer";

  // A short press alone closes it.
  EXPECT_TRUE(os::sim::feed_key(kRightAlt, true));
  EXPECT_TRUE(os::sim::feed_key(kRightAlt, false));
  EXPECT_TRUE(wait_until([] { return !panel().has_value(); }));
  EXPECT_TRUE(wait_until([&] { return !service->panel_shown.load(); }));
  EXPECT_TRUE(wait_until([&] { return os::sim::installed_hook_count(os::kWhKeyboardLl) == hooks_before; }));
  EXPECT_FALSE(os::sim::feed_key(kRightAlt, true)) << "the key reaches the application again";
  EXPECT_FALSE(os::sim::feed_key(kRightAlt, false));

  // A new answer comes back, and an empty call takes it away.
  EXPECT_TRUE(step(R"({"text": "again"})").starts_with("answer shown"));
  EXPECT_TRUE(wait_until([] { return panel().has_value(); }));
  EXPECT_EQ(step(R"({"text": " "})"), "answer panel removed");
  EXPECT_TRUE(wait_until([] { return !panel().has_value(); }));
  EXPECT_TRUE(wait_until([&] { return os::sim::installed_hook_count(os::kWhKeyboardLl) == hooks_before; }))
      << "the hooks as they were";
}

}  // namespace
}  // namespace talvoro
