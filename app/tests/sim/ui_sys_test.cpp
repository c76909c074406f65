// The system services of the interface on the stand-in desktop: clipboard text, balloons on the
// program's own tray icon, message boxes and the theme.

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "base/utf.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/message_box.h"
#include "os/sim/shell.h"
#include "os/sim/ui.h"
#include "ui/sys/balloon.h"
#include "ui/sys/clipboard.h"
#include "ui/sys/message_box.h"
#include "ui/sys/theme.h"

namespace talvoro::ui {
namespace {

class UiSysTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset_ui(); }
  void TearDown() override { os::sim::reset_ui(); }
};

TEST_F(UiSysTest, ClipboardReadsText) {
  struct Case {
    const char* name;
    std::optional<std::u16string> units;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"text", u"Привет, мир", "Привет, мир"},
      {"up to the first zero", std::u16string(u"ab\0cd", 5), "ab"},
      {"a lone high surrogate at the end", u"x\xD83D", "x\xEF\xBF\xBD"},
      {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"nothing", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    os::sim::set_clipboard_text(c.units);
    EXPECT_EQ(clipboard_get_text(), c.text) << c.name;
  }
  os::sim::set_clipboard_picture_only();
  EXPECT_EQ(clipboard_get_text(), "");
  // Long texts are cut at 1,048,576 units.
  os::sim::set_clipboard_text(std::u16string(2'000'000, u'a'));
  EXPECT_EQ(clipboard_get_text().size(), 1'048'576u);
  // Held by another program: empty at once, without waiting.
  os::sim::set_clipboard_text(u"held");
  os::sim::set_clipboard_busy(1);
  EXPECT_EQ(clipboard_get_text(), "");
  EXPECT_EQ(clipboard_get_text(), "held");
}

TEST_F(UiSysTest, ClipboardWriteTriesTenTimesTwentyMillisecondsApart) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  os::sim::set_clipboard_text(u"old");
  clipboard_set_text("");
  EXPECT_EQ(os::sim::clipboard_text(), u"");  // an empty text replaces what was there

  const auto start = clock.now();
  os::sim::set_clipboard_busy(9);
  clipboard_set_text("новый");
  EXPECT_EQ(os::sim::clipboard_text(), u"новый");
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(180));

  const int attempts = os::sim::clipboard_open_attempts();
  os::sim::set_clipboard_busy(10);
  clipboard_set_text("lost");
  EXPECT_EQ(os::sim::clipboard_text(), u"новый");
  EXPECT_EQ(os::sim::clipboard_open_attempts() - attempts, 10);
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(380));
}

TEST_F(UiSysTest, WideFieldsAreCutInUnits) {
  struct Case {
    std::string text;
    std::u16string field;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"abc", u"abc"},
      {"abcdefgh", u"abc"},                 // 3 units and the zero in a field of 4
      {"ab\xF0\x9F\x98\x80", u"ab\xD83D"},  // a pair cut in half at the limit
  };
  for (const auto& c : cases) {
    char16_t field[4] = {u'#', u'#', u'#', u'#'};
    copy_to_wide_buffer(field, c.text);
    EXPECT_EQ(std::u16string(field), c.field) << c.text;
  }
  // Units after the zero stay as they were.
  char16_t field[4] = {u'#', u'#', u'#', u'#'};
  copy_to_wide_buffer(field, "a");
  EXPECT_EQ(field[2], u'#');
}

TEST_F(UiSysTest, BalloonsGoToTheOwnTrayIcon) {
  tray_balloon("nothing", "to show it on");
  EXPECT_TRUE(os::sim::balloons().empty());
  auto menu = os::create_tray_menu({});
  auto icon = os::create_tray_icon(os::IconPixels{}, "Talvoro", menu);
  ASSERT_TRUE(icon);
  tray_balloon(std::string(70, 't'), std::string(300, 'b'));
  auto balloons = os::sim::balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].title, std::u16string(63, u't'));
  EXPECT_EQ(balloons[0].body, std::u16string(255, u'b'));
  EXPECT_EQ(balloons[0].id, 1u);
  EXPECT_EQ(balloons[0].window, os::sim::tray()->window);
  icon.reset();
  tray_balloon("gone", "with the icon");
  EXPECT_EQ(os::sim::balloons().size(), 1u);
}

TEST_F(UiSysTest, MessageBoxKinds) {
  struct Case {
    MessageBoxKind kind;
    int answer;
    std::uint32_t style;
    bool result;
  };
  const std::vector<Case> cases = {
      {MessageBoxKind::Question, os::kIdYes, 0x10024, true},
      {MessageBoxKind::Question, os::kIdNo, 0x10024, false},
      {MessageBoxKind::Information, os::kIdOk, 0x10040, true},
      {MessageBoxKind::Error, os::kIdOk, 0x10010, true},
      {MessageBoxKind::Error, 0, 0x10010, false},
  };
  for (const auto& c : cases) {
    os::sim::set_message_box_answer(c.answer);
    EXPECT_EQ(message_box(os::WindowHandle{0x42}, "Вопрос?", c.kind), c.result);
    auto box = os::sim::message_boxes().back();
    EXPECT_EQ(box.style, c.style);
    EXPECT_EQ(box.caption, u"Talvoro");
    EXPECT_EQ(box.text, u"Вопрос?");
    EXPECT_EQ(box.owner, os::WindowHandle{0x42});
  }
}

TEST(UiTheme, TheChoiceThenTheSystem) {
  talvoro::testing::TempFolder root;
  os::sim::reset_shell();
  os::sim::set_shell_root(root.path());
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  struct Case {
    std::optional<std::string> env;
    std::optional<std::uint32_t> light;
    bool dark;
  };
  const std::vector<Case> cases = {
      {"dark", 1, true},
      {"light", 0, false},
      {"Dark", 0, true},
      {"Dark", 1, false},
      {std::nullopt, std::nullopt, false},
      {std::nullopt, 0, true},
      {std::nullopt, 2, false},
  };
  for (const auto& c : cases) {
    os::ScopedEnvVar env("TALVORO_THEME", c.env);
    os::sim::set_registry_dword(os::RegistryRoot::CurrentUser, key, "AppsUseLightTheme", c.light);
    EXPECT_EQ(is_dark_theme(), c.dark) << c.env.value_or("-") << " " << c.light.value_or(99);
  }
  os::sim::reset_shell();
}

}  // namespace
}  // namespace talvoro::ui
