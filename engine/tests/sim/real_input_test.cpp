#include "inputs/real_input.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/switches.h"
#include "input_fixture.h"
#include "inputs/input_guard.h"
#include "inputs/keyboard_time.h"
#include "inputs/posted_input.h"
#include "os/shell.h"
#include "os/sim/system.h"

namespace talvoro::inputs {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;
using testing::InputDesktop;

const std::string kStop = "Aborted: stopped by the user (Ctrl+Esc). Wait until the user resumes talvoro";
const std::string kBlockedFront =
    "Aborted: input refused: a blocked application (anti-cheat game) is in the foreground";
const std::string kFailsafe =
    "Aborted: failsafe: mouse is in the top-left corner; move it away to re-enable control";
const std::string kBlockedPoint = "Aborted: input refused: target point belongs to a blocked application";

std::string outcome(const Result<void>& r) {
  return r ? "ok" : r.error().text();
}

std::string outcome(const Result<TypedText>& r) {
  if (!r) return r.error().text();
  if (!r->cut) return "ok";
  return fmt::format("cut after {} by the {}", r->chars, r->batch_bound ? "batch" : "call");
}

class RealInput : public InputDesktop {};

TEST_F(RealInput, GuardRefusesInOrder) {
  struct Case {
    const char* what;
    bool stopped;
    bool game_in_front;
    bool inner_window_in_front;  // a Chromium inner window of the game's process
    os::Point cursor;
    os::Rect virtual_screen;
    std::string result;
  };
  const os::Rect primary{0, 0, 1920, 1080};
  const os::Rect left_monitor{-1920, -200, 1920, 1080};
  const Case cases[] = {
      {"nothing wrong", false, false, false, {960, 540}, primary, "ok"},
      {"stop first, corner too", true, true, false, {0, 0}, primary, kStop},
      {"blocked before corner", false, true, false, {0, 0}, primary, kBlockedFront},
      {"inner window of a blocked game", false, false, true, {960, 540}, primary, kBlockedFront},
      {"corner", false, false, false, {0, 0}, primary, kFailsafe},
      {"one right", false, false, false, {1, 0}, primary, kFailsafe},
      {"one down", false, false, false, {0, 1}, primary, kFailsafe},
      {"one right and down", false, false, false, {1, 1}, primary, kFailsafe},
      {"two right", false, false, false, {2, 0}, primary, "ok"},
      {"two down", false, false, false, {0, 2}, primary, "ok"},
      {"negative corner", false, false, false, {-1919, -199}, left_monitor, kFailsafe},
      {"zero is not the corner there", false, false, false, {0, 0}, left_monitor, "ok"},
  };
  for (const Case& c : cases) {
    SetUp();
    set_emergency_stop(c.stopped);
    os::sim::SimScreen screen;
    screen.virtual_rect = c.virtual_screen;
    os::sim::desktop().set_screen(screen);
    os::sim::desktop().set_cursor(c.cursor);
    if (c.game_in_front) os::sim::desktop().set_foreground(game);
    if (c.inner_window_in_front) {
      os::sim::SimWindow inner;
      inner.class_name = u"Chrome_WidgetWin_0";
      inner.pid = testing::kGamePid;
      inner.rect = {1500, 0, 1600, 100};
      inner.owner = game;
      os::sim::desktop().set_foreground(os::sim::desktop().add_window(inner));
    }
    EXPECT_EQ(outcome(check_input_allowed()), c.result) << c.what;
    // Every guarded operation refuses alike, and nothing reaches the desktop.
    if (c.result != "ok") {
      EXPECT_EQ(outcome(real_click(500, 500, "left", 1)), c.result) << c.what;
      EXPECT_EQ(outcome(type_text_real("x")), c.result) << c.what;
      EXPECT_EQ(journal_lines(), Lines{}) << c.what;
    }
  }
}

TEST_F(RealInput, CursorMoves) {
  EXPECT_EQ(outcome(move_cursor_guarded(1600, 100)), kBlockedPoint);  // on the game's window
  EXPECT_EQ(outcome(move_cursor_guarded(1450, 950)), "ok");           // on no window at all
  EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{1450, 950}));

  os::sim::refuse_cursor_moves(os::SystemError{5, "Access is denied."});
  EXPECT_EQ(outcome(move_cursor_guarded(300, 300)), "OSError: Access is denied.");
  os::sim::refuse_cursor_moves(os::SystemError{0, ""});
  EXPECT_EQ(outcome(move_cursor_guarded(300, 300)), "OSError: the system did not accept the input");
  EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{1450, 950}));
  EXPECT_EQ(journal_lines(),
            (Lines{"@0 move 1450,950", "@0 move 300,300 refused", "@0 move 300,300 refused"}));
}

TEST_F(RealInput, TalvorosOwnWindowsTakeOnlyTheUsersInput) {
  const std::string own =
      "Aborted: input refused: that window is Talvoro's own; it takes input only from the user";
  os::sim::SimWindow mine;
  mine.title = u"Talvoro";
  mine.class_name = u"talvoro_window";
  mine.pid = os::current_process_id();
  mine.rect = {100, 100, 700, 500};  // over the editor
  os::WindowHandle talvoro = os::sim::desktop().add_top_window(mine);
  os::sim::desktop().set_foreground(talvoro);
  // The keyboard's keys would go into it; the mouse's wherever it lies.
  EXPECT_EQ(outcome(check_input_allowed()), "ok");
  EXPECT_EQ(outcome(type_text_real("x")), own);
  EXPECT_EQ(outcome(send_keys("enter", 1, 0, std::nullopt)), own);
  EXPECT_EQ(outcome(real_click(300, 300, "left", 1)), own);
  // The cursor may point the user at it; no button goes down there.
  EXPECT_EQ(journal_lines(), (Lines{"@0 move 300,300"}));
  {
    // A voice command is the user's: its keys may go where the user has the focus.
    ScopedUserInput users_command;
    EXPECT_EQ(outcome(send_keys("enter", 1, 0, std::nullopt)), "ok");
  }
  EXPECT_EQ(outcome(send_keys("enter", 1, 0, std::nullopt)), own);
}

// A headless copy of the program serving beside the window application: the window application's
// windows are the program's own as well, whichever copy was asked to act.
TEST_F(RealInput, EveryCopyOfTheProgramHasItsOwnWindowsGuarded) {
  const std::string own =
      "Aborted: input refused: that window is Talvoro's own; it takes input only from the user";
  os::sim::set_exe_path(std::filesystem::path("/opt/Talvoro/talvoro.exe"));
  struct Case {
    const char* what;
    const char16_t* image;
    const char* outcome;
  };
  const Case cases[] = {
      {"the window application of the same program", u"C:\\Users\\u\\Talvoro\\Talvoro.EXE", own.c_str()},
      {"a program of another name", u"C:\\Tools\\talvoro-notes.exe", "ok"},
      {"a process whose name cannot be read", nullptr, "ok"},
  };
  os::ProcessId pid = 4100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++pid;
    os::sim::SimProcess process;
    process.pid = pid;
    if (c.image)
      process.image_path = c.image;
    else
      process.query_fails = true;
    os::sim::desktop().add_process(process);
    os::sim::SimWindow window;
    window.title = u"Talvoro";
    window.pid = pid;
    window.rect = {100, 100, 700, 500};
    const os::WindowHandle w = os::sim::desktop().add_top_window(window);
    os::sim::desktop().set_foreground(w);
    EXPECT_EQ(outcome(type_text_real("x")), c.outcome);
    EXPECT_EQ(outcome(real_click(300, 300, "left", 1)), c.outcome);
  }
  os::sim::reset_exe_path();
}

TEST_F(RealInput, MouseButtons) {
  const std::pair<std::string, std::string> cases[] = {
      {"left", "ok"},       {"right", "ok"},
      {"middle", "ok"},     {"Left", "KeyError: 'Left'"},
      {"", "KeyError: ''"}, {"a\"b", "KeyError: 'a\\'b'"},
  };
  for (const auto& [name, text] : cases) {
    Result<MouseButton> b = parse_mouse_button(name);
    EXPECT_EQ(b ? "ok" : b.error().text(), text) << name;
  }
  EXPECT_EQ(*parse_mouse_button("middle"), (MouseButton{0x20, 0x40}));
  // A bad name fails before the cursor moves.
  EXPECT_EQ(outcome(real_click(300, 300, "Left", 1)), "KeyError: 'Left'");
  EXPECT_EQ(journal_lines(), Lines{});
}

TEST_F(RealInput, ClicksAndTheirPauses) {
  struct Case {
    std::string button;
    std::uint32_t count;
    Lines journal;
  };
  const Case cases[] = {
      {"left", 1, {"@0 move 300,165", "@10 in: L L^"}},
      {"right", 2, {"@0 move 300,165", "@10 in: R R^", "@50 in: R R^"}},
      {"left", 0, {"@0 move 300,165"}},
  };
  for (const Case& c : cases) {
    SetUp();
    start_ = clock.now();
    EXPECT_EQ(outcome(real_click(300, 165, c.button, c.count)), "ok");
    EXPECT_EQ(journal_lines(), c.journal) << c.button << c.count;
  }
}

TEST_F(RealInput, KeyRecordsCarryScanCodesAndTheExtendedFlag) {
  const KeyEvent events[] = {{0x11, 0}, {0x25, 0}, {0x25, 1}, {0x11, 1}};
  EXPECT_EQ(outcome(send_key_events(events)), "ok");
  auto sent = os::sim::journal_of<os::sim::SentInput>();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(std::get<os::KeyboardInput>(sent[0].input), (os::KeyboardInput{0x11, 0x1D, 0}));
  EXPECT_EQ(std::get<os::KeyboardInput>(sent[1].input), (os::KeyboardInput{0x25, 0x4B, 1}));
  EXPECT_EQ(std::get<os::KeyboardInput>(sent[2].input), (os::KeyboardInput{0x25, 0x4B, 3}));
  EXPECT_EQ(std::get<os::KeyboardInput>(sent[3].input), (os::KeyboardInput{0x11, 0x1D, 2}));
  EXPECT_EQ(sent[0].call, sent[3].call);  // one SendInput call
}

TEST_F(RealInput, TypingBatchesAndKeys) {
  auto units = [](std::string letters) {
    std::string out;
    for (char c : letters) out += fmt::format(" U+{:04X} U+{:04X}^", c, c);
    return out;
  };
  struct Case {
    std::string text;
    Lines journal;
  };
  const Case cases[] = {
      {"a\tb", {"@0 in: U+0061 U+0061^", "@4 in: k09 k09^", "@4 in: U+0062 U+0062^"}},
      {"\r\n", {"@0 in: U+000D U+000D^", "@4 in: k0d k0d^"}},
      {"\n", {"@0 in: k0d k0d^"}},
      {"\xF0\x9F\x91\x8B", {"@0 in: U+D83D U+D83D^ U+DC4B U+DC4B^"}},
      {"", {}},
      // 32 characters make one batch of 64 records at once, the rest a batch of 16 after 4 ms.
      {std::string(32, 'x') + "yyyyyyyy",
       {"@0 in:" + units(std::string(32, 'x')), "@4 in:" + units("yyyyyyyy")}},
      {std::string(64, 'z'),
       {"@0 in:" + units(std::string(32, 'z')), "@4 in:" + units(std::string(32, 'z'))}},
  };
  for (const Case& c : cases) {
    SetUp();
    start_ = clock.now();
    EXPECT_EQ(outcome(type_text_real(c.text)), "ok");
    EXPECT_EQ(journal_lines(), c.journal) << c.text;
  }
}

TEST_F(RealInput, AStopWhileTypingLeavesWhatWasSent) {
  // The user presses Ctrl+Esc during the pause after the first batch.
  clock.on_sleep([](int n) {
    if (n == 1) set_emergency_stop(true);
  });
  EXPECT_EQ(outcome(type_text_real(std::string(40, 'q'))), kStop);
  auto sent = os::sim::journal_of<os::sim::SentInput>();
  EXPECT_EQ(sent.size(), 64u);
  EXPECT_EQ(value(name_field), std::string(32, 'q'));
}

TEST_F(RealInput, ThePauseWhileTypingLeavesWhatWasSent) {
  // The user clicks Pause in the window (or the panel) during the pause after the first batch.
  clock.on_sleep([](int n) {
    if (n == 1) set_pause_flag(true);
  });
  EXPECT_EQ(outcome(type_text_real(std::string(40, 'q'))), "PermissionError: " + paused_text());
  set_pause_flag(false);
  EXPECT_EQ(os::sim::journal_of<os::sim::SentInput>().size(), 64u);
  EXPECT_EQ(value(name_field), std::string(32, 'q'));
  // The user's own command (a voice command) is no agent's input.
  set_pause_flag(true);
  {
    ScopedUserInput user;
    EXPECT_EQ(outcome(type_text_real("v")), "ok");
  }
  set_pause_flag(false);
}

TEST_F(RealInput, TypingStopsWhenTheKeyboardTimeOfTheCallOrTheBatchRunsOut) {
  // Every batch takes a second: the program taking the keys is slow.
  clock.on_sleep([this](int) { clock.advance(1s); });
  const std::string text(40 * 32, 'k');
  // Ten batches fill the call's 10 s; the eleventh is not sent.
  EXPECT_EQ(outcome(type_text_real(text)), "cut after 320 by the call");
  EXPECT_EQ(value(name_field), std::string(320, 'k'));
  {
    ScopedKeyboardTime batch(15s);
    EXPECT_EQ(outcome(type_text_real(text)), "cut after 320 by the call");
    // What is left of the batch's 15 s is less than a call's 10 s.
    EXPECT_EQ(outcome(type_text_real(text)), "cut after 160 by the batch");
    EXPECT_EQ(
        outcome(type_text_real("x")),
        "Aborted: no more real-keyboard input in this batch: one batch uses the real keyboard for at most "
        "30 s in all");
  }
  EXPECT_EQ(value(name_field), std::string(800, 'k'));
  // Outside the batch the call's own bound holds again.
  EXPECT_EQ(outcome(type_text_real("x")), "ok");
}

TEST_F(RealInput, RefusedInputIsAnErrorAndNeverRetried) {
  struct Case {
    std::uint32_t accept;
    os::SystemError error;
    std::string result;
    std::string typed;
    std::string short_calls;  // a click and a key press, two records each
    bool let_go;              // a key the cut left down is let go in a call of its own
  };
  const Case cases[] = {
      {0, {5, "Access is denied."}, "OSError: Access is denied.", "", "OSError: Access is denied.", false},
      {0,
       {0, ""},
       "OSError: the system did not accept the input",
       "",
       "OSError: the system did not accept the input",
       false},
      // A batch cut short: what went in stays typed, nothing is sent again.
      {6, {0, ""}, "OSError: the system did not accept the input", "ppp", "ok", false},
      {1,
       {0, ""},
       "OSError: the system did not accept the input",
       "p",
       "OSError: the system did not accept the input",
       true},
  };
  for (const Case& c : cases) {
    SetUp();
    os::sim::refuse_input(os::sim::InputRefusal{c.accept, c.error});
    EXPECT_EQ(outcome(type_text_real(std::string(40, 'p'))), c.result);
    auto sent = os::sim::journal_of<os::sim::SentInput>();
    ASSERT_EQ(sent.size(), c.let_go ? 65u : 64u) << "the text in one call only";
    if (c.let_go) {
      const auto& up = std::get<os::KeyboardInput>(sent.back().input);
      EXPECT_EQ(sent.back().call, 2u);
      EXPECT_EQ(up.scan, u'p');
      EXPECT_EQ(up.flags, os::key_flag::kUnicode | os::key_flag::kKeyUp);
    }
    EXPECT_EQ(value(name_field), c.typed);
    EXPECT_EQ(outcome(real_click(300, 165, "left", 2)), c.short_calls);
    const KeyEvent enter[] = {{0x0D, 0}, {0x0D, 1}};
    EXPECT_EQ(outcome(send_key_events(enter)), c.short_calls);
    if (c.let_go) {
      // The button and the key that went down went up again.
      auto last = os::sim::journal_of<os::sim::SentInput>();
      const auto& up = std::get<os::KeyboardInput>(last.back().input);
      EXPECT_EQ(up.vk, 0x0D);
      EXPECT_TRUE(up.flags & os::key_flag::kKeyUp);
    }
  }
}

TEST_F(RealInput, TypingEditsTheFocusedField) {
  name_field->value = "old";
  EXPECT_EQ(outcome(type_text_real(" name, \xD0\xBC\xD0\xB8\xD1\x80 \xF0\x9F\x91\x8B")), "ok");
  EXPECT_EQ(value(name_field), "old name, \xD0\xBC\xD0\xB8\xD1\x80 \xF0\x9F\x91\x8B");

  auto press = [](std::string combo) { return outcome(send_key_events(*parse_key_combo(combo))); };
  EXPECT_EQ(press("backspace"), "ok");
  EXPECT_EQ(value(name_field), "old name, \xD0\xBC\xD0\xB8\xD1\x80 ");
  EXPECT_EQ(press("ctrl+a"), "ok");
  EXPECT_EQ(press("delete"), "ok");
  EXPECT_EQ(value(name_field), "");
  EXPECT_EQ(press("shift+h"), "ok");
  EXPECT_EQ(press("i"), "ok");
  EXPECT_EQ(value(name_field), "Hi");

  // A click moves the focus; the next text goes to the other field.
  EXPECT_EQ(outcome(real_click(200, 215, "left", 1)), "ok");
  EXPECT_FALSE(focused(name_field));
  EXPECT_TRUE(focused(notes_field));
  EXPECT_EQ(outcome(type_text_real("note")), "ok");
  EXPECT_EQ(value(notes_field), "note");
  EXPECT_EQ(value(name_field), "Hi");

  // A click on another window brings it to the front and focuses the field under it.
  EXPECT_EQ(outcome(real_click(800, 115, "left", 1)), "ok");
  EXPECT_EQ(os::sim::desktop().foreground_window(), browser);
  EXPECT_EQ(outcome(type_text_real("q")), "ok");
  EXPECT_EQ(value(search_field), "q");
}

TEST_F(RealInput, TwoTextsAtOnceStayWhole) {
  const std::string a(300, 'a'), b(300, 'b');
  std::thread first([&] { EXPECT_EQ(outcome(type_text_real(a)), "ok"); });
  std::thread second([&] { EXPECT_EQ(outcome(type_text_real(b)), "ok"); });
  first.join();
  second.join();
  std::string typed = value(name_field);
  EXPECT_TRUE(typed == a + b || typed == b + a) << typed;
}

}  // namespace
}  // namespace talvoro::inputs
