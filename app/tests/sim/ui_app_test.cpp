// The interface's state operations on the recording backend: the panel beside the tray (its
// toggling, the pause after a hide, its place and size), the main window's showing, and the
// tray's icon, tooltip and check marks.

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "config/settings.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "os/env.h"
#include "gfx/icons.h"
#include "ui/loop/server_state.h"
#include "ui_harness.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;

class UiAppTest : public ::testing::Test {
 protected:
  talvoro::testing::TempAppData app_data;
  os::ScopedEnvVar readonly{"TALVORO_READONLY", std::nullopt};
  void TearDown() override { set_paused(false); }
};

// Where the panel was last moved to.
os::Point panel_place(os::WindowHandle panel) {
  os::Point at{-1, -1};
  for (const auto& c : os::sim::desktop().set_window_pos_calls())
    if (c.window == panel) at = os::Point{c.x, c.y};
  return at;
}

TEST_F(UiAppTest, TrayClicksToggleThePanelWithAPauseAfterEachHide) {
  UiHarness h;
  h.start();
  h.tray(tray_click(1700, os::ButtonState::Down));
  h.tray(tray_click(1700, os::ButtonState::Up, os::PointerButton::Right));
  EXPECT_FALSE(h.app.panel_shown);  // only the left button's release opens it
  h.tray(tray_click(1700));
  EXPECT_TRUE(h.app.panel_shown);
  EXPECT_TRUE(h.visible(h.panel()));
  EXPECT_EQ(h.app.panel_shown_at, h.clock.now());
  h.tray(tray_click(1700));
  EXPECT_FALSE(h.app.panel_shown);
  EXPECT_FALSE(h.visible(h.panel()));
  h.clock.advance(std::chrono::milliseconds(299));
  h.tray(tray_click(1700));
  EXPECT_FALSE(h.app.panel_shown);
  h.clock.advance(std::chrono::milliseconds(1));
  h.tray(tray_click(1700));
  EXPECT_TRUE(h.app.panel_shown);

  // The tray click that takes the focus from the open panel finds it just hidden: it stays closed.
  h.clock.advance(std::chrono::milliseconds(400));
  h.event(window_event(h.panel(), os::UiWindowEvent::Kind::Unfocused));
  h.tray(tray_click(1700));
  EXPECT_FALSE(h.app.panel_shown);
}

TEST_F(UiAppTest, ThePanelSitsBesideTheTrayInsideTheWorkArea) {
  struct Case {
    const char* name;
    std::uint32_t dpi;
    os::Rect area;
    std::optional<double> click;
    os::Point at;
    std::pair<int, int> size;
  };
  const os::Rect area{0, 0, 1920, 1040};
  const std::vector<Case> cases = {
      {"centred on the click", 96, area, 1500, {1320, 656}, {360, 372}},
      {"far left", 96, area, 0, {12, 656}, {360, 372}},
      {"far right", 96, area, 1919, {1548, 656}, {360, 372}},
      {"no click: the right edge", 96, area, std::nullopt, {1548, 656}, {360, 372}},
      {"150 %", 144, area, std::nullopt, {1368, 470}, {540, 558}},
      {"125 %", 120, area, 1919, {1458, 563}, {450, 465}},
      {"a work area narrower than the panel", 96, os::Rect{100, 0, 400, 1040}, 300, {112, 656}, {360, 372}},
      {"a taskbar on the left", 96, os::Rect{60, 0, 1920, 1080}, 10, {72, 696}, {360, 372}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiHarness h;
    os::sim::SimScreen screen = os::sim::desktop().screen();
    screen.dpi = c.dpi;
    screen.work_area = c.area;
    os::sim::desktop().set_screen(screen);
    h.start();
    if (c.click)
      h.tray(tray_click(*c.click));
    else
      h.send(UiEvent::of(UiEventTag::Panel));
    ASSERT_TRUE(h.app.panel_shown);
    EXPECT_EQ(panel_place(h.panel()), c.at);
    auto w = os::sim::desktop().window(h.panel());
    EXPECT_EQ(std::make_pair(w->rect.width(), w->rect.height()), c.size);
    EXPECT_EQ(os::sim::ui_window(h.panel())->frame_width, static_cast<std::uint32_t>(c.size.first));
  }
}

TEST_F(UiAppTest, ShowMainWindowAtAPageRestoredAndBrieflyOnTop) {
  UiHarness h;
  h.start();
  h.app.page_state.page = kPageActivity;
  h.send(UiEvent::of(UiEventTag::Panel));
  os::sim::desktop().with_window(h.main(), [](os::sim::SimWindow& w) { w.minimized = true; });
  os::sim::desktop().clear_records();
  h.send(UiEvent::show(kKeepPage));
  EXPECT_EQ(h.app.page_state.page, kPageActivity);
  EXPECT_FALSE(h.app.panel_shown);  // showing the window hides the panel
  EXPECT_TRUE(h.app.main_shown);
  auto shows = os::sim::desktop().show_window_calls();
  EXPECT_NE(
      std::find(shows.begin(), shows.end(), os::sim::ShowWindowCall{h.main(), os::ShowCommand::Restore}),
      shows.end());
  EXPECT_FALSE(os::sim::desktop().window(h.main())->minimized);
  EXPECT_EQ(os::sim::ui_focused_window(), h.main());
  auto calls = os::sim::desktop().set_window_pos_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].insert_after, os::kHwndTopmost);
  EXPECT_EQ(calls[1].insert_after, os::kHwndNoTopmost);
  EXPECT_FALSE(os::sim::desktop().window(h.main())->ex_style & os::ex_style::kTopmost);

  h.send(UiEvent::show(kPageConnection));
  EXPECT_EQ(h.app.page_state.page, kPageConnection);
}

TEST_F(UiAppTest, UpdateTrayFollowsTheModes) {
  UiHarness h;
  h.start();
  auto tray = [] { return *os::sim::tray(); };
  const int icons = tray().icon_sets, tooltips = tray().tooltip_sets;
  update_tray(h.app);
  update_tray(h.app);
  EXPECT_EQ(tray().icon_sets, icons);  // no change, nothing touched
  EXPECT_EQ(tray().tooltip_sets, tooltips);

  set_setting("readonly", true);
  update_tray(h.app);
  EXPECT_TRUE(tray().menu[4].checked);
  EXPECT_EQ(tray().icon.rgba, gfx::icon_bitmap(32, "readonly"));
  EXPECT_EQ(tray().tooltip, "Talvoro — " + tr("только зрение"));
  EXPECT_EQ(h.app.tray_icon_name, "readonly");

  // Pause wins over read-only.
  set_paused(true);
  update_tray(h.app);
  EXPECT_TRUE(tray().menu[3].checked && tray().menu[4].checked);
  EXPECT_EQ(tray().tooltip, "Talvoro — " + tr("пауза"));
  set_paused(false);
  set_setting("readonly", false);
  update_tray(h.app);
  EXPECT_EQ(tray().tooltip, "Talvoro — " + tr("работает"));
  EXPECT_FALSE(tray().menu[3].checked || tray().menu[4].checked);
}

// While the MCP server does not run the tray says so, whatever the other modes; the icon is the
// paused one, and a new reason changes only the tooltip.
TEST_F(UiAppTest, UpdateTrayTellsAServerThatDoesNotRun) {
  UiHarness h;
  h.start();
  auto tray = [] { return *os::sim::tray(); };
  set_setting("readonly", true);
  mcp::set_server_state({mcp::ServerPhase::PortInUse, 8765, "port 8765: in use"});
  update_tray(h.app);
  EXPECT_EQ(tray().icon.rgba, gfx::icon_bitmap(32, "paused"));
  EXPECT_EQ(tray().tooltip, "Talvoro — " + tr("сервер не запущен: порт {port} занят", {{"port", "8765"}}));
  const int icons = tray().icon_sets;
  mcp::set_server_state({mcp::ServerPhase::Failed, 8765, "port 8765: refused"});
  update_tray(h.app);
  EXPECT_EQ(tray().tooltip, "Talvoro — " + tr("сервер не запущен"));
  EXPECT_EQ(tray().icon_sets, icons);
  mcp::set_server_state({mcp::ServerPhase::Serving, 8765, ""});
  update_tray(h.app);
  EXPECT_EQ(tray().tooltip, "Talvoro — " + tr("только зрение"));
  EXPECT_EQ(tray().icon.rgba, gfx::icon_bitmap(32, "readonly"));
  set_setting("readonly", false);
  mcp::set_server_state({});
}

// The main window inside the work area of its screen at every scale, from the moment it shows:
// shrunk to it where its designed size (1040 x 700 logical pixels) does not fit, moved onto it, and
// fitted again on every restore.
TEST_F(UiAppTest, TheMainWindowFitsTheWorkArea) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::uint32_t dpi;
    os::Rect area;
    os::Rect expected;
  };
  const Case cases[] = {
      {"100 % on 1920 x 1080", 1920, 1080, 96, {0, 0, 1920, 1040}, {120, 60, 1160, 760}},
      {"150 % on 1280 x 800", 1280, 800, 144, {0, 0, 1280, 760}, {0, 0, 1280, 760}},
      {"150 % on 1920 x 1080", 1920, 1080, 144, {0, 0, 1920, 1040}, {120, 0, 1680, 1040}},
      {"150 % with the taskbar at the left", 1920, 1080, 144, {60, 0, 1920, 1080}, {120, 30, 1680, 1080}},
      {"200 % on 2560 x 1440", 2560, 1440, 192, {0, 0, 2560, 1400}, {120, 0, 2200, 1400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiHarness h;
    os::sim::SimScreen screen = os::sim::desktop().screen();
    screen.width = c.width;
    screen.height = c.height;
    screen.virtual_rect = {0, 0, c.width, c.height};
    screen.dpi = c.dpi;
    screen.work_area = c.area;
    os::sim::desktop().set_screen(screen);
    h.start();
    h.send(UiEvent::show(kKeepPage));
    EXPECT_EQ(os::sim::desktop().window(h.main())->rect, c.expected);
    EXPECT_EQ(os::sim::desktop().window(h.main())->rect_when_shown, c.expected) << "fitted before it shows";
  }
  // A restore after the screen became smaller fits the window again.
  UiHarness h;
  h.start();
  h.send(UiEvent::show(kKeepPage));
  EXPECT_EQ(os::sim::desktop().window(h.main())->rect, (os::Rect{120, 60, 1160, 760}));
  os::sim::desktop().with_window(h.main(), [](os::sim::SimWindow& w) { w.minimized = true; });
  os::sim::SimScreen screen = os::sim::desktop().screen();
  screen.work_area = os::Rect{0, 0, 1024, 728};
  os::sim::desktop().set_screen(screen);
  h.send(UiEvent::show(kKeepPage));
  EXPECT_EQ(os::sim::desktop().window(h.main())->rect, (os::Rect{0, 28, 1024, 728}));
}

TEST_F(UiAppTest, QuitRemovesTheTrayIconAndEndsTheLoop) {
  UiHarness h;
  h.start();
  ASSERT_TRUE(os::sim::tray());
  h.send(UiEvent::of(UiEventTag::Quit));
  EXPECT_FALSE(os::sim::tray());
  EXPECT_TRUE(h.exited());
}

}  // namespace
}  // namespace talvoro::ui::testing
