#include "inputs/posted_input.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/tr.h"
#include "input_fixture.h"
#include "inputs/background_focus.h"
#include "map/ports.h"

namespace talvoro::inputs {
namespace {

using Lines = std::vector<std::string>;
using os::WindowHandle;
using os::sim::journal_of;

std::string outcome(const Result<void>& r) {
  return r ? "ok" : r.error().text();
}

const std::string kStop = "Aborted: stopped by the user (Ctrl+Esc). Wait until the user resumes talvoro";

class PostedInput : public testing::InputDesktop {
 protected:
  void SetUp() override {
    InputDesktop::SetUp();
    os::sim::desktop().with_window(browser, [](os::sim::SimWindow& w) {
      w.client = os::Rect{200, 80, 1400, 900};
    });
    search_field->has_focus = true;
  }
  map::Engine engine{map::desktop_map_ports()};
};

TEST_F(PostedInput, KeyMessageParameters) {
  struct Case {
    std::uint16_t vk;
    bool up;
    std::intptr_t lparam;
  };
  const Case cases[] = {
      {0x11, false, 0x001D0001}, {0x53, false, 0x001F0001}, {0x53, true, 0xC01F0001},
      {0x11, true, 0xC01D0001},  {0x25, false, 0x014B0001}, {0x25, true, 0xC14B0001},
      {0x2E, false, 0x01530001}, {0x0D, true, 0xC01C0001},  {0xA3, false, 0x011D0001},
      {0xAD, false, 0x00000001},  // no scan code on this layout
  };
  for (const Case& c : cases) EXPECT_EQ(key_message_lparam(c.vk, c.up), c.lparam) << c.vk << c.up;
}

TEST_F(PostedInput, CtrlComboToABackgroundChromiumWindow) {
  EXPECT_EQ(outcome(send_keys("ctrl+s", 1, 0, browser)), "ok");
  EXPECT_EQ(journal_lines(), (Lines{
                                 "@0 post browser WM_NCACTIVATE 0x1 0x0",
                                 "@0 post browser WM_ACTIVATE 0x1 0x0",
                                 "@0 post browser WM_SETFOCUS 0x0 0x0",
                                 "@80 attach",
                                 "@80 keys 11=80",
                                 "@80 post browser WM_KEYDOWN 0x11 0x1d0001",
                                 "@82 post browser WM_KEYDOWN 0x53 0x1f0001",
                                 "@82 sync browser",
                                 "@82 sync browser",
                                 "@82 post browser WM_KEYUP 0x53 0xc01f0001",
                                 "@82 sync browser",
                                 "@82 sync browser",
                                 "@82 keys",
                                 "@82 post browser WM_KEYUP 0x11 0xc01d0001",
                                 "@84 sync browser",
                                 "@84 sync browser",
                                 "@84 keys",
                                 "@84 detach",
                                 "@84 post browser WM_KILLFOCUS 0x0 0x0",
                                 "@84 post browser WM_ACTIVATE 0x0 0x0",
                                 "@84 post browser WM_NCACTIVATE 0x0 0x0",
                             }));
  EXPECT_EQ(background_focus_users(browser), 0u);
}

TEST_F(PostedInput, PostedKeysGoToTheThreadsFocusWindowAndTheClearAllState) {
  // A child window of the page holds the thread's focus; left Shift is held with its generic key.
  os::sim::SimWindow child;
  child.class_name = u"Chrome_RenderWidgetHostHWND";
  child.pid = testing::kBrowserPid;
  child.parent = browser;
  child.rect = {200, 80, 1400, 900};
  WindowHandle page = os::sim::desktop().add_window(child);
  os::sim::set_gui_thread_focus(os::window_thread_process_id(browser).thread_id, page);
  ASSERT_EQ(outcome(send_keys("lshift+end", 1, 0, browser)), "ok");
  Lines lines = journal_lines();
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[2], fmt::format("@0 post {:#x} WM_SETFOCUS 0x0 0x0", page.value));
  EXPECT_EQ(lines[4], "@80 keys 10=80 a0=80");
  EXPECT_EQ(lines[5], fmt::format("@80 post {:#x} WM_KEYDOWN 0xa0 0x2a0001", page.value));
  EXPECT_EQ(lines[6], fmt::format("@82 post {:#x} WM_KEYDOWN 0x23 0x14f0001", page.value));
  EXPECT_EQ(lines[12], "@82 keys");
  EXPECT_EQ(lines[18], fmt::format("@84 post {:#x} WM_KILLFOCUS 0x0 0x0", page.value));
}

TEST_F(PostedInput, CombinationsWithAndWithoutAWindow) {
  struct Case {
    std::string what;
    std::string combo;
    std::int32_t repeat;
    double hold;
    bool to_browser;
    std::string result;
    Lines journal;
  };
  const Case cases[] = {
      {"alt is never posted",
       "alt+f4",
       1,
       0,
       true,
       "ValueError: Alt / Win combos are not posted to a background window",
       {}},
      {"win is never posted",
       "win+d",
       1,
       0,
       true,
       "ValueError: Alt / Win combos are not posted to a background window",
       {}},
      {"real keyboard", "alt+f4", 1, 0, false, "ok", {"@0 in: k12 k73 k73^ k12^"}},
      {"repeats 20 ms apart",
       "f5",
       3,
       0,
       false,
       "ok",
       {"@0 in: k74 k74^", "@20 in: k74 k74^", "@40 in: k74 k74^"}},
      {"held 0.2 s, 50 ms apart",
       "ctrl+c",
       2,
       0.2,
       false,
       "ok",
       {"@0 in: k11 k43", "@200 in: k43^ k11^", "@250 in: k11 k43", "@450 in: k43^ k11^"}},
      {"no presses", "f5", 0, 0, false, "ok", {}},
      {"an endless hold is let go when the call's 10 s of the keyboard are over",
       "f5",
       1,
       std::numeric_limits<double>::infinity(),
       false,
       "ok",
       {"@0 in: k74", "@10000 in: k74^"}},
      {"a bad name", "ctrl+foo", 1, 0, false, "ValueError: unknown key 'foo'", {}},
      {"posted without a hold",
       "f5",
       2,
       0.03,
       true,
       "ok",
       {"@0 post browser WM_NCACTIVATE 0x1 0x0", "@0 post browser WM_ACTIVATE 0x1 0x0",
        "@0 post browser WM_SETFOCUS 0x0 0x0", "@80 post browser WM_KEYDOWN 0x74 0x3f0001",
        "@82 post browser WM_KEYUP 0x74 0xc03f0001", "@84 post browser WM_KILLFOCUS 0x0 0x0",
        "@84 post browser WM_ACTIVATE 0x0 0x0", "@84 post browser WM_NCACTIVATE 0x0 0x0",
        "@114 post browser WM_NCACTIVATE 0x1 0x0", "@114 post browser WM_ACTIVATE 0x1 0x0",
        "@114 post browser WM_SETFOCUS 0x0 0x0", "@194 post browser WM_KEYDOWN 0x74 0x3f0001",
        "@196 post browser WM_KEYUP 0x74 0xc03f0001", "@198 post browser WM_KILLFOCUS 0x0 0x0",
        "@198 post browser WM_ACTIVATE 0x0 0x0", "@198 post browser WM_NCACTIVATE 0x0 0x0"}},
  };
  for (const Case& c : cases) {
    SetUp();
    start_ = clock.now();
    std::optional<WindowHandle> window;
    if (c.to_browser) window = browser;
    EXPECT_EQ(outcome(send_keys(c.combo, c.repeat, c.hold, window)), c.result) << c.what;
    EXPECT_EQ(journal_lines(), c.journal) << c.what;
  }
}

TEST_F(PostedInput, FailuresUndoTheAttachmentAndTheFocus) {
  struct Case {
    std::string what;
    bool attach_fails;
    bool hung;
    std::string result;
  };
  const Case cases[] = {
      // Real input can still do these: a kind of their own, not the system's OSError.
      {"no attachment", true, false, "NeedsFocus: cannot hold Ctrl / Shift for that window"},
      {"a hung window", false, true, "NeedsFocus: the window did not take the keys in time"},
  };
  for (const Case& c : cases) {
    SetUp();
    os::sim::desktop().set_attach_thread_input_fails(c.attach_fails);
    os::sim::desktop().with_window(browser, [&](os::sim::SimWindow& w) { w.hung = c.hung; });
    EXPECT_EQ(outcome(send_keys("ctrl+a", 1, 0, browser)), c.result) << c.what;
    EXPECT_EQ(background_focus_users(browser), 0u) << c.what;
    EXPECT_EQ(journal_of<os::sim::PostedMessage>().back().message, os::msg::kNcActivate) << c.what;
    if (!c.attach_fails) {
      // The key after Ctrl went out, nothing after it; then the state was cleared and detached.
      auto keys = journal_of<os::sim::PostedMessage>();
      EXPECT_EQ(std::ranges::count(keys, os::msg::kKeyDown, &os::sim::PostedMessage::message), 2) << c.what;
      EXPECT_EQ(*journal_of<os::sim::KeyStateWrite>().back().state, os::KeyboardState{}) << c.what;
      EXPECT_FALSE(journal_of<os::sim::InputAttach>().back().attach) << c.what;
    }
  }
}

TEST_F(PostedInput, TextIntoABackgroundChromiumWindow) {
  StepOutcome result = post_text(engine, browser, "ab\nc", false);
  EXPECT_EQ(result, StepOutcome::done(i18n::tr("текст отправлен в окно")));
  EXPECT_EQ(journal_lines(), (Lines{
                                 "@0 post browser WM_NCACTIVATE 0x1 0x0",
                                 "@0 post browser WM_ACTIVATE 0x1 0x0",
                                 "@0 post browser WM_SETFOCUS 0x0 0x0",
                                 "@80 post browser WM_CHAR 0x61 0x1",
                                 "@80 post browser WM_CHAR 0x62 0x1",
                                 "@80 post browser WM_KEYDOWN 0xd 0x1c0001",
                                 "@80 post browser WM_KEYUP 0xd 0xc01c0001",
                                 "@90 post browser WM_CHAR 0x63 0x1",
                                 "@110 post browser WM_KILLFOCUS 0x0 0x0",
                                 "@110 post browser WM_ACTIVATE 0x0 0x0",
                                 "@110 post browser WM_NCACTIVATE 0x0 0x0",
                             }));
  EXPECT_EQ(value(search_field), "abc");
  EXPECT_EQ(map::acted_window(engine), browser.value);
  // The user's window kept the front, the cursor did not move.
  EXPECT_EQ(os::sim::desktop().foreground_window(), editor);
  EXPECT_EQ(journal_of<os::sim::SentInput>().size(), 0u);
}

TEST_F(PostedInput, TextEditsAndTheirRoads) {
  search_field->value = "old text";
  EXPECT_EQ(post_text(engine, browser, "new \xD0\x96 \xF0\x9F\x91\x8B\tend", true).kind,
            StepOutcome::Kind::Done);
  EXPECT_EQ(value(search_field),
            "new \xD0\x96 \xF0\x9F\x91\x8B"
            "end");
  auto chars = journal_of<os::sim::PostedMessage>();
  std::erase_if(chars, [](const os::sim::PostedMessage& m) { return m.message != os::msg::kChar; });
  ASSERT_EQ(chars.size(), 11u);
  EXPECT_EQ(chars[6].wparam, 0xD83Du);
  EXPECT_EQ(chars[7].wparam, 0xDC4Bu);

  // Into the window in front the text goes by the real keyboard.
  StepOutcome front = post_text(engine, editor, "hi", false);
  EXPECT_EQ(front.kind, StepOutcome::Kind::Done);
  EXPECT_EQ(value(name_field), "hi");

  // A window that lost the front after an earlier user began its focus needs real input.
  BackgroundFocus outer = begin_background_focus(editor);
  os::sim::desktop().set_foreground(browser);
  EXPECT_EQ(post_text(engine, editor, "x", false),
            StepOutcome::needs_focus("the window lost the focus while text was typed into it"));
  EXPECT_EQ(outcome(send_keys("ctrl+a", 1, 0, editor)),
            "NeedsFocus: the window lost the focus while keys were sent to it");

  EXPECT_EQ(post_text(engine, game, "x", false), StepOutcome::needs_focus(i18n::tr("окно заблокировано")));
  os::sim::desktop().with_window(browser, [](os::sim::SimWindow& w) { w.hung = true; });
  os::sim::desktop().set_foreground(editor);
  EXPECT_EQ(post_text(engine, browser, "x", true),
            StepOutcome::needs_focus("the window did not take the keys in time"));
  set_emergency_stop(true);
  EXPECT_EQ(post_text(engine, browser, "x", false), StepOutcome::failed(kStop));
}

TEST_F(PostedInput, TheGuardRunsEvery32Characters) {
  // The user stops the agent during the pause after the posted Enter: character 33 is not sent.
  clock.on_sleep([](int n) {
    if (n == 2) set_emergency_stop(true);
  });
  EXPECT_EQ(post_text(engine, browser, std::string(31, 'a') + "\nb", false), StepOutcome::failed(kStop));
  EXPECT_EQ(value(search_field), std::string(31, 'a'));
  EXPECT_EQ(journal_of<os::sim::PostedMessage>().back().message, os::msg::kNcActivate);

  // Stopped during the activation's settling: nothing is typed at all.
  SetUp();
  clock.on_sleep([](int n) {
    if (n == 1) set_emergency_stop(true);
  });
  EXPECT_EQ(post_text(engine, browser, "abc", false), StepOutcome::failed(kStop));
  EXPECT_EQ(value(search_field), "");
}

TEST_F(PostedInput, NestedUsersShareOneActivation) {
  {
    BackgroundFocus outer = begin_background_focus(browser);
    EXPECT_TRUE(outer.activation_faked());
    {
      BackgroundFocus inner = begin_background_focus(browser);
      EXPECT_TRUE(inner.activation_faked());
      EXPECT_EQ(background_focus_users(browser), 2u);
    }
    EXPECT_EQ(journal_lines().size(), 3u);  // the activation only
  }
  EXPECT_EQ(journal_lines().size(), 6u);
  EXPECT_EQ(journal_lines().back(), "@80 post browser WM_NCACTIVATE 0x0 0x0");

  // A window in front gets nothing posted, and neither after it went behind.
  SetUp();
  {
    BackgroundFocus front = begin_background_focus(editor);
    EXPECT_FALSE(front.activation_faked());
    os::sim::desktop().set_foreground(browser);
  }
  EXPECT_EQ(journal_lines(), Lines{});
}

TEST_F(PostedInput, ClicksInsideTheClientAreaOnly) {
  EXPECT_EQ(post_click(browser, 500, 60), false);  // the title bar
  EXPECT_EQ(post_click(browser, 1400, 500), false);
  EXPECT_EQ(journal_lines(), Lines{});
  search_field->has_focus = false;
  EXPECT_EQ(post_click(browser, 500, 115), true);
  EXPECT_EQ(journal_lines(), (Lines{
                                 "@0 post browser WM_NCACTIVATE 0x1 0x0",
                                 "@0 post browser WM_ACTIVATE 0x1 0x0",
                                 "@0 post browser WM_SETFOCUS 0x0 0x0",
                                 "@80 post browser WM_MOUSEMOVE 0x0 0x23012c",
                                 "@80 post browser WM_LBUTTONDOWN 0x1 0x23012c",
                                 "@110 post browser WM_LBUTTONUP 0x0 0x23012c",
                                 "@310 post browser WM_KILLFOCUS 0x0 0x0",
                                 "@310 post browser WM_ACTIVATE 0x0 0x0",
                                 "@310 post browser WM_NCACTIVATE 0x0 0x0",
                             }));
  EXPECT_TRUE(focused(search_field));
  EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{960, 540}));
  set_emergency_stop(true);
  auto refused = post_click(browser, 500, 115);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Aborted: stopped by the user (Ctrl+Esc). Wait until the user resumes talvoro");
}

TEST_F(PostedInput, WhichProgramsTakePostedKeys) {
  const std::pair<std::u16string, bool> classes[] = {
      {u"Chrome_WidgetWin_1", true}, {u"Chrome_WidgetWin_0", true},  {u"TkTopLevel", true},
      {u"Notepad", false},           {u"chrome_widgetwin_1", false}, {u"", false},
  };
  for (const auto& [cls, takes] : classes) {
    WindowHandle w = add_window(u"w", cls, {0, 0, 10, 10}, testing::kBrowserPid);
    EXPECT_EQ(accepts_posted_keys(w), takes);
  }
  // A child window answers for its root.
  os::sim::SimWindow child;
  child.parent = browser;
  child.class_name = u"Chrome_RenderWidgetHostHWND";
  EXPECT_TRUE(accepts_posted_keys(os::sim::desktop().add_window(child)));
}

}  // namespace
}  // namespace talvoro::inputs
