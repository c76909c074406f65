// The open tool on the stand-in desktop: a started program's window is waited for and answered with
// its map; a window that never comes, a window kept behind, a window Windows keeps behind another.

#include <gtest/gtest.h>

#include "act_fixture.h"
#include "launch/open_tool.h"
#include "launch_fixture.h"
#include "os/env.h"
#include "steps/executor.h"

namespace talvoro::launch::testing {
namespace {

using act::testing::text_of;
using nlohmann::json;

const json kNotesElements = json::array({
    {{"type", "edit"}, {"name", "Text editor"}, {"rect", {210, 200, 990, 700}}, {"value", ""}},
    {{"type", "button"}, {"name", "Save"}, {"rect", {220, 160, 300, 190}}, {"invoke", true}},
    {{"type", "button"}, {"name", "Open"}, {"rect", {310, 160, 390, 190}}, {"invoke", true}},
    {{"type", "button"}, {"name", "Close"}, {"rect", {900, 160, 980, 190}}, {"invoke", true}},
});

class OpenToolTest : public act::testing::ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    blocklist::rebuild_blocklist({"cheatgame.exe"});
    editor = add_app("Report - Editor", "editor.exe", {0, 0, 800, 600});
    focus(editor);
  }

  StepOutcome open(json arguments) { return steps::execute_step(engine(), "open", arguments); }

  map::WindowHandle editor = 0;
  StandInWindows win;
};

TEST_F(OpenToolTest, ShortcutNameStartsTheProgramAndAnswersWithItsWindowsMap) {
  win.program_with_shortcut("Notes Pro", "notespro.exe",
                            {.title = "Untitled - Notes Pro", .elements = kNotesElements});
  StepOutcome outcome = open({{"target", "notes pro"}});
  ASSERT_EQ(outcome.kind, StepOutcome::Kind::Done) << text_of(outcome);
  std::string text = outcome.text;
  EXPECT_TRUE(text.starts_with("opened app 'Notes Pro' -> window w1 \"Untitled - Notes Pro\"\n[seq "))
      << text;
  EXPECT_NE(text.find("button \"Save\""), std::string::npos) << text;
  EXPECT_NE(text.find("edit \"Text editor\""), std::string::npos) << text;
  // Only the new window's part of the map.
  EXPECT_EQ(text.find("Report - Editor\" editor.exe"), std::string::npos) << text;
  auto windows = os::sim::desktop().z_order();
  EXPECT_EQ(os::sim::desktop().foreground_window(), windows.front());
  EXPECT_EQ(map::acted_window(engine()), windows.front().value);
}

TEST_F(OpenToolTest, AWindowThatNeverComesAnswersTheNoWindowText) {
  win.program_with_shortcut("Silent", "silent.exe", {.opens_window = false});
  const std::pair<double, std::string> cases[] = {{0, "1"}, {2.5, "2"}, {600, "60"}};
  for (const auto& [wait, shown] : cases) {
    SCOPED_TRACE(wait);
    os::SteadyTime start = clock().now();
    StepOutcome outcome = open({{"target", "silent"}, {"wait", wait}});
    EXPECT_EQ(text_of(outcome),
              "opened app 'Silent', but no new window showed up within " + shown +
                  " s (it may still be loading, or it opened in a window that was already there); "
                  "read the screen with `screen`");
    EXPECT_GE(clock().now() - start, std::chrono::duration<double>(std::min(std::max(wait, 1.0), 60.0)));
  }
}

TEST_F(OpenToolTest, BackgroundKeepsTheUsersWindowInFront) {
  win.program_with_shortcut("Notes Pro", "notespro.exe",
                            {.title = "Untitled - Notes Pro", .elements = kNotesElements});
  StepOutcome outcome = open({{"target", "Notes Pro"}, {"background", true}});
  ASSERT_EQ(outcome.kind, StepOutcome::Kind::Done) << text_of(outcome);
  EXPECT_TRUE(
      outcome.text.starts_with("opened app 'Notes Pro' -> window w2 \"Untitled - Notes Pro\" (behind the "
                               "user's windows; act on it by id / query)\n"))
      << outcome.text;
  EXPECT_EQ(os::sim::desktop().foreground_window().value, editor);
  // The shell was asked to show it without activating it (SW_SHOWNOACTIVATE).
  ASSERT_FALSE(os::sim::starts().empty());
  EXPECT_EQ(os::sim::starts().back().how, "ShellExecuteW");
  EXPECT_EQ(os::sim::starts().back().flags, 4u);
  auto windows = os::sim::desktop().z_order();
  EXPECT_EQ(utf16_to_utf8(os::sim::desktop().window(windows.back())->title), "Untitled - Notes Pro");
  // It was shown again as it was: not left transparent.
  EXPECT_FALSE(os::sim::desktop().window(windows.back())->ex_style & os::ex_style::kLayered);
}

TEST_F(OpenToolTest, WindowsKeepingAnotherWindowInFrontIsSaid) {
  win.program_with_shortcut(
      "Notes Pro", "notespro.exe",
      {.title = "Untitled - Notes Pro", .takes_foreground = false, .elements = kNotesElements});
  StepOutcome outcome = open({{"target", "Notes Pro"}});
  EXPECT_TRUE(
      outcome.text.starts_with("opened app 'Notes Pro' -> window w1 \"Untitled - Notes Pro\" (Windows kept "
                               "\"Report - Editor\" in front: the window is behind it; act on it by id / "
                               "query as usual, or activate_window to bring it forward)\n"))
      << text_of(outcome);

  // The user's window belongs to a blocked program: nothing is started over it, and a program
  // started behind it does not name it.
  map::WindowHandle game = add_app("Secret level", "cheatgame.exe", {0, 0, 800, 600});
  focus(game);
  const std::size_t windows = os::sim::desktop().z_order().size();
  EXPECT_EQ(text_of(open({{"target", "Notes Pro"}})),
            "Failed(Aborted: input refused: a blocked application (anti-cheat game) is in the foreground)");
  EXPECT_EQ(os::sim::desktop().z_order().size(), windows);
  outcome = open({{"target", "Notes Pro"}, {"background", true}});
  EXPECT_NE(outcome.text.find(" (behind the user's windows; act on it by id / query)\n"), std::string::npos)
      << text_of(outcome);
  EXPECT_EQ(outcome.text.find("Secret level"), std::string::npos);
}

// New windows come first; a window that was there counts only when it came to the front after the
// start, as a running copy's window does when the program hands it the request. With nothing in
// front at the start, the window on top that gets the focus did not come forward.
TEST_F(OpenToolTest, AWindowThatWasThereCountsOnlyWhenItCameForward) {
  struct Case {
    const char* what;
    bool nothing_in_front, old_on_top, opens_window;
    std::string shown;  // the window named; empty: the no-window text
  };
  const Case cases[] = {
      {"a new window, and the old one given the front", true, false, true, "New notes 0"},
      {"the running copy's window raised", true, false, false, "Old notes 1"},
      {"the window on top given the focus, nothing new", true, true, false, ""},
      {"the running copy's window raised over the user's", false, false, false, "Old notes 3"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(i), exe = "notes" + n + ".exe", cls = "Notes" + n;
    map::WindowHandle old = add_app("Old notes " + n, exe, {300, 300, 900, 700}, cls);
    if (c.old_on_top) os::sim::desktop().bring_window_to_top(os::WindowHandle(old));
    focus(c.nothing_in_front ? 0 : editor);
    win.program_with_shortcut("Notes " + n, exe,
                              {.title = "New notes " + n,
                               .class_name = cls,
                               .opens_window = c.opens_window,
                               .takes_foreground = false,
                               .fronts_running_copy = true,
                               .elements = kNotesElements});
    std::string text = text_of(open({{"target", "Notes " + n}, {"wait", 1}}));
    std::string header = text.substr(0, text.find('\n'));
    if (c.shown.empty()) {
      EXPECT_TRUE(header.starts_with("opened app 'Notes " + n + "', but no new window showed up within 1 s"))
          << text;
    } else {
      EXPECT_TRUE(header.starts_with("opened app 'Notes " + n + "' -> window w")) << text;
      // The window named is the first title of the header (a note may name the window in front).
      EXPECT_EQ(header.find('"'), header.find("\"" + c.shown + "\"")) << text;
    }
  }
}

TEST_F(OpenToolTest, RefusalsStartNothing) {
  fs::create_directories(win.root() / "folder");
  blocklist::rebuild_blocklist({"explorer.exe"});
  // The folder window belongs to a blocked program: it was started, but nothing of it is read.
  EXPECT_EQ(text_of(open({{"target", StandInWindows::text(win.root() / "folder")}})),
            "Failed(PermissionError: blocked application)");
  os::ScopedEnvVar read_only("TALVORO_READONLY", "1");
  std::size_t starts = os::sim::starts().size();
  EXPECT_EQ(text_of(open({{"target", "notepad"}})),
            "Failed(PermissionError: talvoro is running read-only (TALVORO_READONLY=1))");
  EXPECT_EQ(os::sim::starts().size(), starts);
}

}  // namespace
}  // namespace talvoro::launch::testing
