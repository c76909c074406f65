// The UI handler over several frames on the recording backend: the windows and the tray it makes,
// closing and focus rules, the keyboard and pointer input it hands the widgets, the heartbeat with
// its spinner and balloons, the eight menu rows, and the relaunch.

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "activity/activity_log.h"
#include "base/command_quoting.h"
#include "base/utf.h"
#include "config/presence_switch.h"
#include "config/settings.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "i18n/ui_language.h"
#include "os/env.h"
#include "os/process_start.h"
#include "os/sim/shell.h"
#include "os/sim/system.h"
#include "steps/notify_user.h"
#include "gfx/icons.h"
#include "ui_harness.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;
using Kind = os::UiWindowEvent::Kind;
using os::LogicalKey;
using os::PhysicalKey;

// Balloon and message box texts come back as UTF-16, while tr() and the literals here are UTF-8,
// so a test converts before it compares. The conversion goes one code unit at a time.
std::string utf8(const std::u16string& s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size(); ++pos) append_utf8(out, s[pos]);
  return out;
}

// The presented frame's pixel as 0xRRGGBB.
std::uint32_t frame_pixel(os::WindowHandle h, std::uint32_t x, std::uint32_t y) {
  auto w = os::sim::ui_window(h);
  // This value has bits above 0xRRGGBB, so it equals none of the colours the tests expect: a
  // missing window or frame fails the comparison instead of crashing the test.
  if (!w || !w->frame) return 0xDEADBEEF;
  // Rows lie one after another, frame_width pixels each: in a frame 1040 wide, (230, 500) is
  // element 500 * 1040 + 230 = 520230. The row is widened first so that the product is not
  // computed in 32 bits.
  return w->frame->xrgb[std::size_t{y} * w->frame_width + x];
}

// Settings go to a temporary application folder, and the two variables pin the theme and the
// read-only mode, so neither the user's settings nor the environment of the run decides a result.
// A test that needs other values puts its own ScopedEnvVar on top.
class UiHandlerTest : public ::testing::Test {
 protected:
  talvoro::testing::TempAppData app_data;
  os::ScopedEnvVar theme{"TALVORO_THEME", "light"};
  os::ScopedEnvVar readonly{"TALVORO_READONLY", std::nullopt};
  // The pause lives outside the harness and the application state, so a test that leaves it on
  // would otherwise pause the next one.
  void TearDown() override { set_paused(false); }
};

TEST_F(UiHandlerTest, StartMakesTheTwoWindowsTheMenuAndTheTray) {
  UiHarness h;
  h.start();
  auto main = os::sim::ui_window(h.main());
  auto panel = os::sim::ui_window(h.panel());
  ASSERT_TRUE(main && panel);
  EXPECT_EQ(main->attributes.title, "Talvoro");
  EXPECT_EQ(main->attributes.width, 1040);
  EXPECT_EQ(main->attributes.height, 700);
  // The smallest size is a pair of doubles in the order width, height, the same order as the two
  // sizes above.
  EXPECT_EQ(main->attributes.min_size, std::make_pair(860.0, 560.0));
  EXPECT_TRUE(main->attributes.resizable && main->attributes.decorations && main->attributes.taskbar_button);
  EXPECT_EQ(main->attributes.window_icon->rgba, gfx::icon_bitmap(64, "active"));
  EXPECT_EQ(main->attributes.taskbar_icon->size, 256u);
  EXPECT_FALSE(main->corner_preference);
  EXPECT_EQ(panel->attributes.width, 360);
  EXPECT_EQ(panel->attributes.height, 372);
  EXPECT_FALSE(panel->attributes.resizable || panel->attributes.decorations ||
               panel->attributes.taskbar_button);
  EXPECT_TRUE(panel->attributes.topmost);
  EXPECT_FALSE(panel->attributes.window_icon);
  // The panel has no system decorations and states a corner preference of its own; the main window
  // leaves its corners to the system, so its value is empty.
  EXPECT_EQ(panel->corner_preference, 2u);
  // Pages reach the main window through this copy of the handle, so it has to match the window
  // just made. It stays null when that window could not be made.
  EXPECT_EQ(h.app.page_state.main_handle, h.main());
  // Hidden at start: only the tray icon shows.
  EXPECT_FALSE(h.visible(h.main()));
  EXPECT_FALSE(h.visible(h.panel()));

  auto tray = os::sim::tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Talvoro — " + tr("работает"));
  EXPECT_EQ(tray->icon.rgba, gfx::icon_bitmap(32, "active"));
  EXPECT_EQ(h.app.tray_icon_name, "active");
  using os::MenuEntryKind;
  // The position in this list is what h.menu(i) takes in the other tests, separators included: 3,
  // 4 and 5 are the check rows and 7 is the exit. A row inserted here shifts the numbers there.
  const std::vector<std::pair<MenuEntryKind, std::string>> rows = {
      {MenuEntryKind::Item, tr("Панель Talvoro")},
      {MenuEntryKind::Item, tr("Открыть окно")},
      {MenuEntryKind::Separator, ""},
      {MenuEntryKind::Check, tr("Пауза")},
      {MenuEntryKind::Check, tr("Только зрение")},
      {MenuEntryKind::Check, tr("Только скриншоты (без дерева элементов)")},
      {MenuEntryKind::Separator, ""},
      {MenuEntryKind::Item, tr("Выход")},
  };
  ASSERT_EQ(tray->menu.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(tray->menu[i].kind, rows[i].first) << i;
    EXPECT_EQ(tray->menu[i].label, rows[i].second) << i;
    EXPECT_FALSE(tray->menu[i].checked) << i;
  }
  std::vector<std::string> actions;
  for (const auto& [id, action] : h.app.menu_ids) actions.push_back(action);
  // Only rows that can be chosen get an id, so eight rows less two separators leave six actions,
  // kept in menu order. The three check rows are also held apart, to have their marks updated
  // later.
  EXPECT_EQ(actions, (std::vector<std::string>{"panel", "open", "pause", "readonly", "source", "quit"}));
  EXPECT_EQ(h.app.check_items.size(), 3u);
}

TEST_F(UiHandlerTest, ShownAtStartTheMainWindowDrawsItsFrame) {
  for (bool dark : {false, true}) {
    // Set before the harness starts, since the theme is read while the application is made and
    // started. It covers the fixture's value for one round and gives it back at the end of the
    // loop body.
    os::ScopedEnvVar theme_choice("TALVORO_THEME", dark ? "dark" : "light");
    UiHarness h(false);
    h.start();
    EXPECT_TRUE(h.visible(h.main()));
    EXPECT_TRUE(h.app.main_shown);
    EXPECT_EQ(os::sim::ui_focused_window(), h.main());
    // Only a lower bound: how many frames the first page needs before it settles is not part of
    // this rule.
    EXPECT_GE(h.presents(h.main()), 1);
    auto w = os::sim::ui_window(h.main());
    EXPECT_EQ(w->frame_width, 1040u);
    EXPECT_EQ(w->frame_height, 700u);
    EXPECT_EQ(frame_pixel(h.main(), 230, 500), dark ? 0x1B1B1Du : 0xF4F4F2u);
    // After the 150 ms spell on top, an ordinary window again.
    auto calls = os::sim::desktop().set_window_pos_calls();
    // Guards the index below, which would wrap round on an unsigned size smaller than two. The
    // second call comes from a delayed post, and it is already here because start() waits for the
    // short-lived threads.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].insert_after, os::kHwndTopmost);
    EXPECT_EQ(calls.back().insert_after, os::kHwndNoTopmost);
  }
}

TEST_F(UiHandlerTest, ClosingHidesTheWindowAndTheFirstCloseTellsWhereItWent) {
  UiHarness h(false);
  h.start();
  // Two rounds of closing and showing again: both must hide the window, but only the first may
  // raise the balloon, which is why one balloon is expected after the loop.
  for (int i = 0; i < 2; ++i) {
    h.event(window_event(h.main(), Kind::CloseRequested));
    EXPECT_FALSE(h.visible(h.main()));
    EXPECT_FALSE(h.app.main_shown);
    h.send(UiEvent::show(kKeepPage));
    EXPECT_TRUE(h.visible(h.main()));
  }
  auto balloons = os::sim::balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(utf8(balloons[0].title), "Talvoro");
  EXPECT_EQ(utf8(balloons[0].body),
            tr("Talvoro работает в фоне. Нажмите на значок в {TRAY_NAME}, чтобы открыть панель.",
               {{"TRAY_NAME", tr("трее")}}));
  // "в трее": the tray after "в" in the case that answers "where".
  EXPECT_NE(utf8(balloons[0].body).find(i18n::ui_language() == "en" ? "in the tray" : "в трее"),
            std::string::npos);
  // The balloon hangs on the tray icon's own window, not on the main window, which is hidden by
  // then.
  EXPECT_EQ(balloons[0].window, os::sim::tray()->window);
}

// The panel stays when it loses the focus within 300 ms of opening (the click that opened it), and
// hides when it loses it later; a panel never shown ignores it.
TEST_F(UiHandlerTest, PanelHidesOnFocusLossAfterMoreThan300Ms) {
  UiHarness h;
  h.start();
  // The panel has not been shown yet, so this must not count as hiding it: the time of hiding
  // stays empty.
  h.event(window_event(h.panel(), Kind::Unfocused));
  EXPECT_FALSE(h.app.panel_hidden_at);
  h.send(UiEvent::of(UiEventTag::Panel));
  ASSERT_TRUE(h.app.panel_shown);
  EXPECT_EQ(os::sim::ui_focused_window(), h.panel());
  // The age of the panel is compared in whole milliseconds. 300.999 ms counts as 300, which is not
  // more than 300, so the panel stays; one microsecond later it is 301 ms and the same event hides
  // it. The manual clock moves only when told, so nothing else adds to the age.
  h.clock.advance(std::chrono::microseconds(300'999));
  h.event(window_event(h.panel(), Kind::Unfocused));
  EXPECT_TRUE(h.app.panel_shown);
  h.clock.advance(std::chrono::microseconds(1));
  h.event(window_event(h.panel(), Kind::Unfocused));
  EXPECT_FALSE(h.app.panel_shown);
  EXPECT_FALSE(h.visible(h.panel()));
  // The moment of hiding is taken from the same clock.
  EXPECT_EQ(h.app.panel_hidden_at, h.clock.now());
}

TEST_F(UiHandlerTest, EscapeHidesThePanelAndReachesTheMainWindowsWidgets) {
  UiHarness h;
  h.start();
  h.send(UiEvent::of(UiEventTag::Panel));
  // Handed straight to the handler, not through h.event(), which would also run the frames; a
  // frame empties the input, and the queue of keys could no longer be inspected.
  handle_window_event(h.app, key_event(h.panel(), LogicalKey::Escape, PhysicalKey::Other));
  EXPECT_FALSE(h.app.panel_shown);
  // The panel uses up Escape itself, so the key is not passed on to its widgets as well.
  EXPECT_TRUE(h.app.panel_window->input.keys.empty());
  // Escape on a panel already hidden does nothing: it only hides and never toggles.
  handle_window_event(h.app, key_event(h.panel(), LogicalKey::Escape, PhysicalKey::Other));
  EXPECT_FALSE(h.app.panel_shown);
  handle_window_event(h.app, key_event(h.main(), LogicalKey::Escape, PhysicalKey::Other));
  EXPECT_EQ(h.app.main_window->input.keys, std::deque<EditKey>{EditKey::Escape});
}

// The keys a frame hands the widgets: editing keys by meaning, the four shortcuts by place with
// Control or the Windows key held, and text otherwise.
TEST_F(UiHandlerTest, KeyboardRule) {
  // One key press with the modifiers held during it, and what must wait in the window's input
  // afterwards: the editing keys and the typed text.
  struct Case {
    const char* name;
    bool control;
    bool super;
    os::UiWindowEvent key;
    std::deque<EditKey> keys;
    std::string typed;
  };
  // The table is built before the main window exists, so its events carry an empty handle. The
  // loop puts the real one in before it sends them.
  const os::WindowHandle none{};
  // The text that comes with a key counts only when the key has no editing meaning and no modifier
  // is held. So Enter's "\r" and the control character of Ctrl+A are not typed, and Ctrl+B yields
  // neither a key nor a letter. With Control held even Enter is dropped, since only the four
  // shortcuts remain.
  const std::vector<Case> cases = {
      {"enter",
       false,
       false,
       key_event(none, LogicalKey::Enter, PhysicalKey::Other, "\r"),
       {EditKey::Enter},
       ""},
      {"tab", false, false, key_event(none, LogicalKey::Tab, PhysicalKey::Other), {EditKey::Tab}, ""},
      {"backspace",
       false,
       false,
       key_event(none, LogicalKey::Backspace, PhysicalKey::Other),
       {EditKey::Backspace},
       ""},
      {"delete",
       false,
       false,
       key_event(none, LogicalKey::Delete, PhysicalKey::Other),
       {EditKey::Delete},
       ""},
      {"home", false, false, key_event(none, LogicalKey::Home, PhysicalKey::Other), {EditKey::Home}, ""},
      {"text", false, false, key_event(none, LogicalKey::Other, PhysicalKey::Other, "ж"), {}, "ж"},
      {"released", false, false, key_event(none, LogicalKey::Enter, PhysicalKey::Other, "", false), {}, ""},
      {"ctrl+a",
       true,
       false,
       key_event(none, LogicalKey::Other, PhysicalKey::A, "\x01"),
       {EditKey::SelectAll},
       ""},
      {"ctrl+c", true, false, key_event(none, LogicalKey::Other, PhysicalKey::C), {EditKey::Copy}, ""},
      {"ctrl+v", true, false, key_event(none, LogicalKey::Other, PhysicalKey::V), {EditKey::Paste}, ""},
      {"ctrl+x", true, false, key_event(none, LogicalKey::Other, PhysicalKey::X), {EditKey::Cut}, ""},
      // A Russian layout types "ф" on the A key: select all still.
      {"ctrl+ф",
       true,
       false,
       key_event(none, LogicalKey::Other, PhysicalKey::A, "ф"),
       {EditKey::SelectAll},
       ""},
      {"ctrl+b", true, false, key_event(none, LogicalKey::Other, PhysicalKey::Other, "b"), {}, ""},
      {"ctrl+enter", true, false, key_event(none, LogicalKey::Enter, PhysicalKey::Other), {}, ""},
      {"super+a", false, true, key_event(none, LogicalKey::Other, PhysicalKey::A), {EditKey::SelectAll}, ""},
  };
  UiHarness h;
  h.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window remembers the modifiers until the next such event. Sending them for every case,
    // also when both are off, keeps a held Control from reaching the case after it.
    os::UiWindowEvent modifiers = window_event(h.main(), Kind::Modifiers);
    modifiers.control = c.control;
    modifiers.super = c.super;
    const int before = os::sim::ui_window(h.main())->redraw_requests;
    handle_window_event(h.app, modifiers);
    EXPECT_EQ(os::sim::ui_window(h.main())->redraw_requests, before);  // modifiers draw nothing
    os::UiWindowEvent key = c.key;
    key.window = h.main();
    handle_window_event(h.app, key);
    // Read before any frame runs. The comparison covers the whole queue, so a key delivered twice
    // or an extra one fails too.
    EXPECT_EQ(h.app.main_window->input.keys, c.keys);
    EXPECT_EQ(h.app.main_window->input.typed, c.typed);
    // The frame takes them.
    h.settle();
    EXPECT_TRUE(h.app.main_window->input.keys.empty());
    EXPECT_TRUE(h.app.main_window->input.typed.empty());
  }
}

TEST_F(UiHandlerTest, PointerWheelAndButtons) {
  struct Case {
    std::uint32_t dpi;
    bool pixels;
    double delta;
    float lines;
  };
  // Wheel steps given in lines pass through unchanged at any scale. Steps in pixels are first
  // brought to logical pixels, and 48 of those make one line: at 192 dpi the scale is 2, so 96
  // pixels are 48 logical, one line, and 48 pixels are half a line.
  const std::vector<Case> wheels = {{96, false, 1.5, 1.5f},
                                    {96, true, 48, 1.0f},
                                    {192, true, 96, 1.0f},
                                    {192, true, 48, 0.5f},
                                    {144, false, -2, -2.0f}};
  for (const auto& c : wheels) {
    SCOPED_TRACE(c.dpi);
    UiHarness h;
    // The harness resets the desktop when it is constructed and the windows are made in start(),
    // so the scale has to be set between the two.
    auto screen = os::sim::desktop().screen();
    screen.dpi = c.dpi;
    os::sim::desktop().set_screen(screen);
    h.start();
    os::UiWindowEvent wheel = window_event(h.main(), Kind::Wheel);
    wheel.wheel_pixels = c.pixels;
    wheel.wheel = c.delta;
    handle_window_event(h.app, wheel);
    EXPECT_FLOAT_EQ(h.app.main_window->input.wheel, c.lines);
    // Logical pixels: the physical position over the scale.
    handle_window_event(h.app, pointer_event(h.main(), 200, 100));
    const float scale = static_cast<float>(c.dpi) / 96;
    // At 192 dpi the position (200, 100) becomes (100, 50). The expected value is computed in
    // float, as a comparison of points is exact.
    EXPECT_EQ(h.app.main_window->input.pointer, (PointF32{200 / scale, 100 / scale}));
  }

  // A new harness puts the desktop back to its defaults, so from here on physical and logical
  // positions are the same numbers.
  UiHarness h;
  h.start();
  // Button events carry no position. The press below takes the last one the pointer reported, so
  // the pointer has to move first.
  h.event(pointer_event(h.main(), 30, 40));
  const int presents = h.presents(h.main());
  const auto before = h.app.main_window->input;
  for (auto button : {os::PointerButton::Right, os::PointerButton::Middle}) {
    h.event(button_event(h.main(), button, true));
    h.event(button_event(h.main(), button, false));
  }
  // The other two buttons change nothing that is drawn, so they must not cost a frame either.
  EXPECT_EQ(h.presents(h.main()), presents);
  EXPECT_FALSE(h.app.main_window->input.press || h.app.main_window->input.click);

  handle_window_event(h.app, button_event(h.main(), os::PointerButton::Left, true));
  EXPECT_EQ(h.app.main_window->input.press, (PointF32{30, 40}));
  EXPECT_TRUE(h.app.main_window->input.button_down);
  // The pointer moves while the button is down, which tells the two positions apart: the press
  // stays where it began, at (30, 40), and the click is where the button was let go, at (50, 60).
  handle_window_event(h.app, pointer_event(h.main(), 50, 60));
  handle_window_event(h.app, button_event(h.main(), os::PointerButton::Left, false));
  EXPECT_EQ(h.app.main_window->input.click, (PointF32{50, 60}));
  EXPECT_FALSE(h.app.main_window->input.button_down);
  // A frame with a click asks for one more; that one, with nothing pending, for none.
  h.settle();
  EXPECT_EQ(h.presents(h.main()), presents + 2);
  EXPECT_FALSE(h.app.main_window->input.click);
  // A frame takes the click, but the place of the last press outlives it, unlike the keys and the
  // typed text.
  EXPECT_EQ(h.app.main_window->input.press, (PointF32{30, 40}));
  // Without a pointer over the window the position is empty, not the last one known, so no widget
  // can go on looking hovered.
  h.event(window_event(h.main(), Kind::PointerLeft));
  EXPECT_FALSE(h.app.main_window->input.pointer);
}

TEST_F(UiHandlerTest, AMinimisedWindowIsDrawnOnePixelHigh) {
  UiHarness h(false);
  h.start();
  // The flag alone tells the handler nothing. The Resized event that follows makes it look at the
  // window again and choose the size of the buffer.
  os::sim::desktop().with_window(h.main(), [](os::sim::SimWindow& w) { w.minimized = true; });
  h.event(window_event(h.main(), Kind::Resized));
  ASSERT_TRUE(h.app.main_window->buffer);
  EXPECT_EQ(h.app.main_window->buffer->height(), 1u);
  EXPECT_EQ(os::sim::ui_window(h.main())->frame_height, 1u);
  // Restored: a new buffer of the full size.
  os::sim::desktop().with_window(h.main(), [](os::sim::SimWindow& w) { w.minimized = false; });
  h.event(window_event(h.main(), Kind::Resized));
  EXPECT_EQ(h.app.main_window->buffer->height(), 700u);
}

TEST_F(UiHandlerTest, ThemeChangeReadsTheThemeAgain) {
  UiHarness h(false);
  h.start();
  EXPECT_FALSE(h.app.dark);
  os::ScopedEnvVar dark("TALVORO_THEME", "dark");
  // Whatever theme the event names, the handler asks the system.
  h.event(window_event(h.main(), Kind::ThemeChanged));
  EXPECT_TRUE(h.app.dark);
  // The colour comes from a presented frame, so this also shows that the window was drawn again
  // and not only that the flag changed.
  EXPECT_EQ(frame_pixel(h.main(), 230, 600), 0x1B1B1Du);
}

TEST_F(UiHandlerTest, TickTurnsTheSpinnersOnlyWhileTheAgentWorks) {
  UiHarness h(false);
  std::string word = "busy";
  // The callback reads the word by reference, so assigning to it later changes what the next tick
  // sees without touching the application.
  h.app.status = [&] { return AgentStatus{"", "", word}; };
  h.start();
  auto tick = [&] { h.send(UiEvent::of(UiEventTag::Tick)); };
  tick();
  // Each tick turns a spinner by 30 degrees, and the two angles are kept apart: the page's turns
  // with the main window shown, the panel's only once the panel is shown too.
  EXPECT_FLOAT_EQ(h.app.page_state.spinner_phase, 30);
  EXPECT_FLOAT_EQ(h.app.spinner_angle, 0);  // the panel is not shown
  h.send(UiEvent::of(UiEventTag::Panel));
  tick();
  EXPECT_FLOAT_EQ(h.app.page_state.spinner_phase, 60);
  EXPECT_FLOAT_EQ(h.app.spinner_angle, 30);
  // Thirteen ticks so far. The panel's angle goes from 30 by 11 * 30 to 360 and wraps to 0, while
  // the page's goes from 60 to 390 and wraps to 30, the value expected further down.
  for (int i = 0; i < 11; ++i) tick();
  EXPECT_FLOAT_EQ(h.app.spinner_angle, 0);  // a whole turn of 12 steps

  word = "idle";
  const int main_frames = h.presents(h.main()), panel_frames = h.presents(h.panel());
  // An idle agent leaves both angles where they are, and with nothing moving neither window is
  // drawn. The tick is still counted.
  tick();  // the 14th: no check of notices either
  EXPECT_FLOAT_EQ(h.app.spinner_angle, 0);
  EXPECT_FLOAT_EQ(h.app.page_state.spinner_phase, 30);
  EXPECT_EQ(h.presents(h.main()), main_frames);
  EXPECT_EQ(h.presents(h.panel()), panel_frames);
  EXPECT_EQ(h.app.tick_count, 14u);

  // The main window's spinner turns on the Overview only.
  word = "busy";
  // Showing a page brings up the main window and hides the panel, so afterwards only the page
  // decides whether the spinner turns: busy again, it still stays at 30.
  h.send(UiEvent::show(kPageConnection));
  EXPECT_FALSE(h.app.panel_shown);
  tick();
  EXPECT_FLOAT_EQ(h.app.page_state.spinner_phase, 30);
}

// Every fifth tick announces a new question, but only while the agent still waits for the answer;
// and two emergency stops between two checks give one balloon.
TEST_F(UiHandlerTest, TheHeartbeatsBalloons) {
  UiHarness h;
  std::string word = "ask";
  h.app.status = [&] { return AgentStatus{"", "", word}; };
  // Both counters belong to the process and may have been raised by earlier tests. Taking their
  // present values as seen leaves only what this test adds to be announced.
  h.app.seen_ask = steps::ask_notification().changes;
  h.app.seen_stop = emergency_stop_count();
  h.start();
  presence::Presence presence(true);
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) h.send(UiEvent::of(UiEventTag::Tick));
  };
  steps::notify_user(presence, {{"message", "Сохранить файл?"}, {"kind", "ask"}});
  // Four ticks are one short of a check, so the question waits; the fifth finds it.
  ticks(4);
  EXPECT_TRUE(os::sim::balloons().empty());
  ticks(1);
  auto balloons = os::sim::balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(utf8(balloons[0].title), tr("ИИ ждёт вашего ответа"));
  EXPECT_EQ(utf8(balloons[0].body), "Сохранить файл?" + tr("\nОтветьте в чате ИИ."));

  // This check finds the new question while the agent is already busy, so it marks the question as
  // seen without a balloon. When the status returns to "ask", two more checks pass in silence.
  word = "busy";
  steps::notify_user(presence, {{"message", "Ещё вопрос"}, {"kind", "ask"}});
  ticks(5);
  word = "ask";
  ticks(10);
  EXPECT_EQ(os::sim::balloons().size(), 1u);  // not then, and not later either

  // A check compares the count with the last one seen, and a rise of two is still one difference.
  count_emergency_stop();
  count_emergency_stop();
  ticks(5);
  balloons = os::sim::balloons();
  ASSERT_EQ(balloons.size(), 2u);
  EXPECT_EQ(utf8(balloons[1].title), "Talvoro");
  EXPECT_EQ(utf8(balloons[1].body),
            tr("Агент остановлен (Ctrl+Esc). Продолжить — кнопкой в окне Talvoro или на "
               "панели в {TRAY_NAME}.",
               {{"TRAY_NAME", tr("трее")}}));
}

// A server that does not run is told by a balloon once; the window, the panel and the tray go on
// saying it. Once the port is free and the server serves after all, one more balloon says so.
TEST_F(UiHandlerTest, AServerThatDoesNotRunIsToldOnceByABalloon) {
  UiHarness h;
  // The callback returns this variable as it stands at the time, so the test switches the server's
  // state by assigning to it.
  AgentStatus status{tr("Ожидание агента"), "", "idle"};
  h.app.status = [&] { return status; };
  h.app.seen_ask = steps::ask_notification().changes;
  h.app.seen_stop = emergency_stop_count();
  h.start();
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) h.send(UiEvent::of(UiEventTag::Tick));
  };
  ticks(10);
  EXPECT_TRUE(os::sim::balloons().empty());
  // Ten ticks have passed, so the next check is the fifteenth: four more ticks must stay silent
  // and the one after them tells it.
  status = *server_down_status({mcp::ServerPhase::PortInUse, 8765, "port 8765: in use"});
  ticks(4);
  EXPECT_TRUE(os::sim::balloons().empty());
  ticks(1);
  auto balloons = os::sim::balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(utf8(balloons[0].title), "Talvoro");
  // The balloon joins the headline and the advice with a line break. The technical detail given
  // with the state does not appear in it.
  EXPECT_EQ(utf8(balloons[0].body),
            tr("Сервер не запущен: порт {port} занят", {{"port", "8765"}}) + "\n" +
                tr("Его слушает другая программа. Смените порт на странице «Настройки»"));
  // Four more checks with the same failure add nothing.
  ticks(20);
  EXPECT_EQ(os::sim::balloons().size(), 1u);

  // The server's state belongs to the process and the status comes from the callback. Both change
  // before the next tick, so the check sees a consistent recovery.
  mcp::set_server_state({mcp::ServerPhase::Serving, 8765, ""});
  status = AgentStatus{tr("Ожидание агента"), "", "idle"};
  ticks(5);
  balloons = os::sim::balloons();
  ASSERT_EQ(balloons.size(), 2u);
  EXPECT_EQ(utf8(balloons[1].body), tr("Сервер запущен: порт {port}", {{"port", "8765"}}) + "\n" +
                                        tr("ИИ-клиенты снова могут подключиться"));
  ticks(20);
  EXPECT_EQ(os::sim::balloons().size(), 2u);
  // Back to the default state, which later tests in this process would otherwise inherit as a
  // serving port.
  mcp::set_server_state({});
}

// A second start with --panel, or --panel itself, opens the panel and keeps an open one open; the
// tray icon's click still toggles it.
TEST_F(UiHandlerTest, APanelRequestOpensOrKeepsThePanel) {
  UiHarness h;
  h.start();
  for (int i = 0; i < 3; ++i) {
    h.send(UiEvent::of(UiEventTag::Panel));
    EXPECT_TRUE(h.app.panel_shown) << i;
    EXPECT_TRUE(h.visible(h.panel()));
    // Moves the clock well past the 300 ms of grace, so that the panel staying open is due to the
    // request itself and not to its having just been shown.
    h.clock.advance(std::chrono::seconds(1));
  }
  h.tray(tray_click(1700));
  EXPECT_FALSE(h.app.panel_shown);
}

TEST_F(UiHandlerTest, MenuRows) {
  UiHarness h;
  h.start();
  // Asks the tray anew at every call, as the marks change with each row chosen.
  auto checked = [](std::size_t i) { return os::sim::tray()->menu[i].checked; };

  h.menu(0);
  EXPECT_TRUE(h.app.panel_shown);
  // Opening the main window also puts the panel away, so the two are not left on top of each
  // other.
  h.menu(1);
  EXPECT_TRUE(h.app.main_shown);
  EXPECT_FALSE(h.app.panel_shown);

  h.menu(3);
  EXPECT_TRUE(is_paused());
  EXPECT_TRUE(checked(3));
  // The pause shows in three places, the row's mark, the tooltip and the icon, and all three must
  // follow the same choice.
  EXPECT_EQ(os::sim::tray()->tooltip, "Talvoro — " + tr("пауза"));
  EXPECT_EQ(os::sim::tray()->icon.rgba, gfx::icon_bitmap(32, "paused"));
  h.menu(3);
  EXPECT_FALSE(is_paused());
  EXPECT_FALSE(checked(3));

  h.menu(4);
  // Read back through the settings, so the mode has been stored and not only shown in the menu.
  EXPECT_EQ(load_settings()["readonly"], true);
  EXPECT_TRUE(checked(4));
  EXPECT_EQ(os::sim::tray()->tooltip, "Talvoro — " + tr("только зрение"));
  h.menu(4);
  EXPECT_EQ(load_settings()["readonly"], false);
  {
    // While the environment forces it, the row stores false every time and the mode stays on.
    os::ScopedEnvVar forced("TALVORO_READONLY", "1");
    for (int i = 0; i < 2; ++i) {
      h.menu(4);
      EXPECT_EQ(load_settings()["readonly"], false);
      EXPECT_TRUE(checked(4));
    }
  }

  // The check mark stands for "vision", and without it the source is "uia". Choosing the row twice
  // therefore ends where it began.
  h.menu(5);
  EXPECT_EQ(source_mode_name(), "vision");
  EXPECT_TRUE(checked(5));
  EXPECT_EQ(load_settings()["source"], "vision");
  h.menu(5);
  EXPECT_EQ(source_mode_name(), "uia");

  EXPECT_FALSE(h.exited());
  h.menu(7);
  EXPECT_TRUE(h.exited());
  EXPECT_FALSE(os::sim::tray());  // no stale icon stays behind
}

TEST_F(UiHandlerTest, AnUnknownMenuIdStillRefreshesTheTrayAndTheWindows) {
  UiHarness h(false);
  h.start();
  set_paused(true);  // behind the tray's back
  const int presents = h.presents(h.main());
  h.send(UiEvent::menu("no such item"));
  EXPECT_EQ(os::sim::tray()->tooltip, "Talvoro — " + tr("пауза"));
  EXPECT_TRUE(os::sim::tray()->menu[3].checked);
  // Exactly one more frame: the refresh asks for a redraw once, even though the id leads to no
  // action.
  EXPECT_EQ(h.presents(h.main()), presents + 1);
}

TEST_F(UiHandlerTest, RunOnUiRunsOnceThenRedraws) {
  UiHarness h(false);
  h.start();
  int runs = 0;
  const int presents = h.presents(h.main());
  // Capturing locals by reference works because send() returns only after the loop has run the
  // closure.
  h.send(UiEvent::run([&](UiApp& app) {
    ++runs;
    app.page_state.page = kPageSettings;
  }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(h.app.page_state.page, kPageSettings);
  // Redrawn; the Settings page's first frame asks for one more, to draw its cards at their height.
  EXPECT_GT(h.presents(h.main()), presents);
}

TEST_F(UiHandlerTest, RestartStartsTheProgramAgainWithTheWaitAndEnds) {
  talvoro::testing::TempFolder folder;
  // Clears the starts recorded earlier, so that the list checked below can hold this relaunch
  // alone.
  os::sim::reset_shell();
  const auto program = folder.path() / "talvoro.exe";
  // The simulated shell starts only what is installed in it, so the program has to exist before
  // its path is given out as this process's own.
  os::sim::install_program(program, {.title = "Talvoro", .opens_window = false});
  os::sim::set_exe_path(program);
  UiHarness h;
  h.start();
  h.send(UiEvent::of(UiEventTag::Restart));
  EXPECT_TRUE(h.exited());
  EXPECT_FALSE(os::sim::tray());
  auto starts = os::sim::starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, os::path_to_utf8(program));
  EXPECT_EQ(starts[0].command_line, join_command_line({os::path_to_utf8(program), "app"}));
  // The new process learns the id of this one through its environment, so it can wait for it to
  // end before taking over. The path and the "app" argument alone would not tell it that.
  EXPECT_EQ(starts[0].env, "TALVORO_WAIT_PID=" + std::to_string(os::current_process_id()));
  os::sim::reset_exe_path();
  os::sim::reset_shell();
}

// A relaunch whose new process does not start keeps this one running, with its tray icon, and
// says so in the log and in an error box.
TEST_F(UiHandlerTest, AFailedRestartKeepsTheProgramRunning) {
  talvoro::testing::TempFolder folder;
  os::sim::reset_shell();
  // Nothing is installed under this name, so the start fails with the system's "file not found",
  // error 2, whose text is expected in the log and in the box.
  os::sim::set_exe_path(folder.path() / "gone.exe");
  UiHarness h(false);
  h.start();
  ::testing::internal::CaptureStderr();
  h.send(UiEvent::of(UiEventTag::Restart));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(h.exited());
  EXPECT_TRUE(os::sim::tray());
  EXPECT_NE(log.find("talvoro: restart failed: The system cannot find the file specified. (os error 2)"),
            std::string::npos)
      << log;
  // The box runs on a short-lived thread. It is already recorded, because send() waits for such
  // threads.
  auto boxes = os::sim::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(utf8(boxes[0].text), tr("Не удалось перезапустить Talvoro: {e}",
                                    {{"e", "The system cannot find the file specified. (os error 2)"}}));
  EXPECT_EQ(boxes[0].style, 0x10010u);
  // Names the language outright, so the English wording is checked whatever language the run
  // itself uses.
  const i18n::TrArg e[] = {{"e", "x"}};
  EXPECT_EQ(i18n::translate("en", "Не удалось перезапустить Talvoro: {e}", e),
            "Could not restart Talvoro: x");
  EXPECT_EQ(boxes[0].owner, h.main());
  // The loop goes on.
  h.send(UiEvent::of(UiEventTag::Panel));
  EXPECT_TRUE(h.app.panel_shown);
  os::sim::reset_exe_path();
  os::sim::reset_shell();
}

TEST_F(UiHandlerTest, AWindowThatCannotBeMadeIsLeftOut) {
  UiHarness h(false);
  // Set after construction, which resets the backend, and before start(), which makes the windows.
  os::sim::set_ui_window_fails("");
  h.start();
  EXPECT_FALSE(h.app.main_window || h.app.panel_window);
  EXPECT_TRUE(h.app.main_shown);  // shown as far as the state goes
  EXPECT_FALSE(h.app.page_state.main_handle);
  h.send(UiEvent::of(UiEventTag::Panel));
  // Unlike the main window, a panel without a window is not marked as shown, so later requests do
  // not take it for an open one.
  EXPECT_FALSE(h.app.panel_shown);
  EXPECT_TRUE(os::sim::tray());
}

TEST_F(UiHandlerTest, WithoutATrayIconEverythingElseWorks) {
  UiHarness h;
  os::sim::set_tray_fails(true);
  h.start();
  EXPECT_FALSE(h.app.tray);
  // The name of the icon is kept even when there is no tray to show it.
  EXPECT_EQ(h.app.tray_icon_name, "active");
  h.event(window_event(h.main(), Kind::CloseRequested));
  // The first close normally tells where the window went. Without a tray icon there is nothing to
  // point at, so it stays silent.
  EXPECT_TRUE(os::sim::balloons().empty());
  h.send(UiEvent::of(UiEventTag::Panel));
  EXPECT_TRUE(h.app.panel_shown);
}

}  // namespace
}  // namespace talvoro::ui::testing
