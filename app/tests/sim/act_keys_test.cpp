#include "act/actions.h"

#include "act_fixture.h"
#include "i18n/tr.h"
#include "map/freshness.h"
#include "os/sim/input_journal.h"

namespace talvoro::act::testing {
namespace {

using os::sim::PostedMessage;
using os::sim::SentInput;

// An editor in front, a Chromium browser behind it, and a game read from pixels.
class KeysTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    editor = add_app("Notes - Editor", "editor.exe", {0, 0, 900, 700}, "Notepad");
    auto text = add(root(editor), kEdit, "Text", {10, 40, 890, 690});
    text->value_pattern = true;
    text->has_focus = true;
    browser = add_app("Shop - Chrome", "chrome.exe", {100, 100, 1200, 900}, "Chrome_WidgetWin_1");
    auto search = add(root(browser), kEdit, "Search", {200, 150, 700, 180});
    search->value_pattern = true;
    search->has_focus = true;
    focus(editor);
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
    os::sim::clear_input_journal();
  }
  std::string press(const std::string& json) {
    auto args = tools::read_args<tools::PressArgs>(nlohmann::ordered_json::parse(json));
    EXPECT_TRUE(args) << json;
    std::string text = text_of(press_action(engine(), *args));
    return text.substr(0, text.find('\n'));
  }
  // Key downs by the real keyboard and by posted messages.
  std::pair<int, int> downs() {
    int real = 0, posted = 0;
    for (const SentInput& s : os::sim::journal_of<SentInput>())
      if (const auto* k = std::get_if<os::KeyboardInput>(&s.input); k && !(k->flags & 0x2)) ++real;
    for (const PostedMessage& m : os::sim::journal_of<PostedMessage>())
      if (m.message == os::msg::kKeyDown) ++posted;
    return {real, posted};
  }
  std::string bg(const char* t) { return i18n::tr("(в фоне: {v1})", {{"v1", i18n::tr(t)}}); }
  std::string real(const std::string& why) {
    return i18n::tr("(мышь/фокус взяты на миг: {why_fg})", {{"why_fg", why}});
  }
  std::string hidden(const std::string& why) {
    return i18n::tr("(фокус взят на миг, окно не показано: {why_fg})", {{"why_fg", why}});
  }
  WindowHandle editor = 0, browser = 0;
};

TEST_F(KeysTest, WhereKeysGoAndHowOften) {
  struct Case {
    std::string args;
    std::string expected;
    std::pair<int, int> downs;  // real, posted
  };
  const std::string system_why = "system shortcut goes through the real keyboard";
  // The editor is in front: its keys simply go through the real keyboard.
  const std::string classic = i18n::tr("окно впереди: клавиши идут настоящей клавиатурой");
  const Case cases[] = {
      {R"({"keys": "ctrl+a", "window": "Chrome", "observe": false})",
       "pressed ctrl+a into w2 \"Shop - Chrome\" " + bg("клавиши в окно"),
       {0, 2}},
      {R"({"keys": "a", "repeat": 250, "window": "Chrome", "observe": false})",
       "pressed a x100 into w2 \"Shop - Chrome\" " + bg("клавиши в окно"),
       {0, 100}},
      {R"({"keys": "a", "repeat": -3, "window": "Chrome", "observe": false})",
       "pressed a into w2 \"Shop - Chrome\" " + bg("клавиши в окно"),
       {0, 1}},
      {R"({"keys": "alt+f4", "window": "Chrome", "observe": false})",
       "pressed alt+f4 into w2 \"Shop - Chrome\" " +
           hidden(i18n::tr("сочетания с Alt / Win — только настоящей клавиатурой")),
       {2, 0}},
      // A hold the agent asked for is named as such; the game's reason is for pixel-read windows.
      {R"({"keys": "a", "hold": 0.5, "window": "Chrome", "observe": false})",
       "pressed a into w2 \"Shop - Chrome\" " + hidden("a hold of 0.5 s, as asked, needs the real keyboard"),
       {1, 0}},
      {R"({"keys": "enter", "observe": false})",
       "pressed enter into w1 \"Notes - Editor\" " + real(classic),
       {1, 0}},
      {R"({"keys": "Win + R", "window": "no such window", "observe": false})",
       "pressed Win + R " + real(system_why),
       {2, 0}},
      {R"({"keys": "ctrl+alt+t", "observe": false})", "pressed ctrl+alt+t " + real(system_why), {3, 0}},
      {R"({"keys": "florp", "window": "Chrome", "observe": false})",
       "Failed(ValueError: unknown key 'florp')",
       {0, 0}},
      {R"({"keys": "a", "window": "Calendar"})", "Failed(LookupError: window 'Calendar' not found)", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    focus(editor);
    map::set_acted_window(engine(), 0);
    os::sim::clear_input_journal();
    EXPECT_EQ(press(c.args), c.expected);
    EXPECT_EQ(downs(), c.downs);
  }
}

TEST_F(KeysTest, HoldIsClampedAndAGameGetsHeldKeys) {
  os::SteadyTime start = os::clock().now();
  EXPECT_EQ(
      press(R"({"keys": "w", "hold": 7.5, "observe": false})"),
      "pressed w into w1 \"Notes - Editor\" " + real("a hold of 5 s, as asked, needs the real keyboard"));
  EXPECT_GE(os::clock().now() - start, std::chrono::seconds(5));
  EXPECT_LT(os::clock().now() - start, std::chrono::seconds(6));
  {
    std::lock_guard lock(engine().state_lock);
    engine().state.sparse_seen.insert(editor);
  }
  os::sim::clear_input_journal();
  start = os::clock().now();
  EXPECT_EQ(press(R"({"keys": "w", "observe": false})"),
            "pressed w into w1 \"Notes - Editor\" " +
                real("the window is read from pixels: its keys go through the real keyboard, held a moment"));
  auto keys = os::sim::input_journal();
  ASSERT_GE(keys.size(), 2u);
}

}  // namespace
}  // namespace talvoro::act::testing
