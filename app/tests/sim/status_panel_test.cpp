// The compact status panel over several frames, opened from the tray: the status with its chip,
// the three mode tiles, the last three actions with the token figure, and the way into the main
// window.

#include <cmath>

#include <gtest/gtest.h>

#include "config/element_source.h"
#include "config/presence_switch.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "gfx/text_layout.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;

class StatusPanelTest : public WindowTest {
 protected:
  StatusPanelTest() : WindowTest(true) {}
  void SetUp() override {
    WindowTest::SetUp();
    h->app.status = [this] { return status; };
    ui().send(UiEvent::of(UiEventTag::Panel));
    ASSERT_TRUE(h->app.panel_shown);
  }
  void TearDown() override {
    talvoro::set_element_source("uia");
    WindowTest::TearDown();
  }
  const gfx::Painter& frame() const { return *h->app.panel_window->buffer; }
  static constexpr float kW = 360;
  static float tile_x(int i) { return 16 + static_cast<float>(i) * ((kW - 40) / 3 + 4); }
  void click_tile(int i) { click(ui().panel(), tile_x(i) + 30, 100); }
  std::string stored(const char* key) {
    Settings s = load_settings();
    return s.contains(key) ? s[key].dump() : "absent";
  }

  AgentStatus status{"Ожидание агента", "Подключите ИИ", "idle"};
};

TEST_F(StatusPanelTest, TheChipByWord) {
  struct Case {
    const char* word;
    const char* chip;
    const char* icon;
  };
  const Case cases[] = {
      {"ask", "ждёт вас", "eye"},  {"busy", "работает", "eye"}, {"stop", "остановлен", "stop"},
      {"done", "готово", "check"}, {"think", "думает", "eye"},  {"paused", "пауза", "pause"},
      {"idle", "ждёт", "eye"},     {"", "ждёт", "eye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    status = AgentStatus{"Headline", "the call\nin detail", c.word};
    draw_panel();
    const StatusColors colors = status_colors(status_class(c.word));
    const std::string chip = tr(c.chip);
    const gfx::DrawnItem* text = find(chip);
    ASSERT_TRUE(text);
    const float chip_w = gfx::text_width(gfx::FontKind::Regular, 11, chip) + 20;
    EXPECT_FLOAT_EQ(text->x, kW - 16 - chip_w + 10);
    EXPECT_NEAR(centre_of(*text), 35, 0.01);
    EXPECT_EQ(text->color, gfx::rgb(colors.text_light));
    EXPECT_EQ(pixel(frame(), kW - 16 - chip_w + 3, 35), colors.background_light);
    const gfx::DrawnItem* ring = find(c.icon, true);
    ASSERT_TRUE(ring);
    EXPECT_FLOAT_EQ(ring->x, 16);
    // While busy the line shows the current call on one line, else the headline.
    EXPECT_TRUE(find(std::string(c.word) == "busy" ? "the call in detail" : "Headline"));
  }
}

// A server that does not run: the chip says so with the port, in the colours of a stop, beside the
// title; the Overview and the balloon say where to change the port.
TEST_F(StatusPanelTest, TheChipSaysTheServerDoesNotRun) {
  status = *server_down_status({mcp::ServerPhase::PortInUse, 8765, "port 8765: in use"});
  draw_panel();
  const gfx::DrawnItem* chip = find(status.headline);
  ASSERT_TRUE(chip);
  const float chip_w = gfx::text_width(gfx::FontKind::Regular, 11, status.headline) + 20;
  EXPECT_FLOAT_EQ(chip->x, kW - 16 - chip_w + 10);
  EXPECT_EQ(chip->color, gfx::rgb(status_colors("stop").text_light));
  EXPECT_TRUE(find("stop", true));
  EXPECT_GE(kW - 16 - chip_w, 66 + gfx::text_width(gfx::FontKind::Bold, 15, "Talvoro") + 8);
  EXPECT_FALSE(find(tr("ждёт")));
  // A longer text is cut before it reaches the title.
  status.headline = std::string(80, 'x');
  draw_panel();
  const gfx::DrawnItem* cut = nullptr;
  for (const auto& d : drawn())
    if (!d.icon && d.text.rfind("xxx", 0) == 0) cut = &d;
  ASSERT_TRUE(cut);
  EXPECT_GE(cut->x - 10, 66 + gfx::text_width(gfx::FontKind::Bold, 15, "Talvoro") + 8 - 0.01);
}

// Capture that fails shows in the status line, in place of the headline the chip repeats; the
// running call's description keeps its place.
TEST_F(StatusPanelTest, TheStatusLineSaysWhenNothingIsCaptured) {
  engine().ports.capture_figures = [] {
    map::CaptureFigures f;
    f.error = "DXGI: Not implemented";
    return f;
  };
  draw_panel();
  EXPECT_TRUE(find(tr("нет захвата") + ": DXGI: Not implemented"));
  EXPECT_FALSE(find("Ожидание агента"));
  status = AgentStatus{"Агент работает", "Клик по «OK»", "busy"};
  draw_panel();
  EXPECT_TRUE(find("Клик по «OK»"));
  EXPECT_FALSE(find(tr("нет захвата") + ": DXGI: Not implemented"));
}

TEST_F(StatusPanelTest, TheControlTile) {
  const gfx::DrawnItem* label = nullptr;
  draw_panel();
  label = find(tr("Управление"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->color, gfx::rgb(0x0C447C));  // on: the agent may act
  click_tile(0);
  EXPECT_EQ(stored("readonly"), "true");
  hover(ui().panel(), 180, 250);
  draw_panel();
  EXPECT_EQ(find(tr("Управление"))->color, gfx::rgb(0x5F5E5A));
  EXPECT_EQ(pixel(frame(), tile_x(0) + 4, 140), 0xF0F0EEu);

  // Forced by the environment: the click writes the setting, the tile stays off.
  os::ScopedEnvVar forced("TALVORO_READONLY", "1");
  set_setting("readonly", false);
  click_tile(0);
  EXPECT_EQ(stored("readonly"), "false");
  hover(ui().panel(), 180, 250);
  draw_panel();
  EXPECT_EQ(find(tr("Управление"))->color, gfx::rgb(0x5F5E5A));
}

TEST_F(StatusPanelTest, TheScreenshotsTileSwitchesTheSource) {
  click_tile(1);
  EXPECT_EQ(stored("source"), "\"vision\"");
  EXPECT_TRUE(vision_only());
  hover(ui().panel(), 180, 250);
  draw_panel();
  EXPECT_EQ(pixel(frame(), tile_x(1) + 4, 140), 0xE6F1FBu);
  click_tile(1);
  EXPECT_EQ(stored("source"), "\"uia\"");
  EXPECT_FALSE(vision_only());
}

TEST_F(StatusPanelTest, PauseTurnsIntoResume) {
  draw_panel();
  EXPECT_TRUE(find("pause", true));
  EXPECT_TRUE(find(tr("Пауза")));
  click_tile(2);
  EXPECT_TRUE(is_paused());
  draw_panel();
  EXPECT_TRUE(find("play", true));
  const gfx::DrawnItem* resume = find(tr("Продолжить"));
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->color, gfx::rgb(0x0C447C));
  set_emergency_stop(true);
  click_tile(2);
  EXPECT_FALSE(is_paused());
  EXPECT_FALSE(emergency_stopped());
}

TEST_F(StatusPanelTest, BeforeTheFirstCall) {
  draw_panel();
  const gfx::DrawnItem* empty = find(tr("Агент пока ничего не делал"));
  ASSERT_TRUE(empty);
  EXPECT_NEAR(empty->x, (kW - gfx::text_width(gfx::FontKind::Regular, 12, empty->text)) / 2, 0.01);
  EXPECT_NEAR(centre_of(*empty), 230, 0.01);
  for (const auto& d : drawn()) EXPECT_FALSE(!d.icon && d.y > 150 && d.y < 180 && d.x > 180) << d.text;
}

TEST_F(StatusPanelTest, TheLastThreeActions) {
  add_call("click", "oldest", true, "ok", 40);
  add_call("screen", "Посмотреть экран", true, "ok", 30);
  add_call("press", "Нажать Ctrl+S\nи подождать", true, "ok", 20);
  add_call("label_icons", std::string(200, 'x'), false, "failed", 10);
  draw_panel();
  EXPECT_FALSE(find("oldest"));
  const gfx::DrawnItem* newest = nullptr;
  for (const auto& d : drawn())
    if (!d.icon && d.text.rfind("xxx", 0) == 0) newest = &d;
  ASSERT_TRUE(newest);
  EXPECT_FLOAT_EQ(newest->x, 46);
  EXPECT_NEAR(centre_of(*newest), 198, 0.01);
  EXPECT_EQ(newest->text.substr(newest->text.size() - 3), "…");
  // The cut text ends 12 px before the age label drawn on its row.
  const gfx::DrawnItem* age = nullptr;
  for (const auto& d : drawn())
    if (!d.icon && &d != newest && d.x > newest->x && std::abs(centre_of(d) - 198) < 0.01) age = &d;
  ASSERT_TRUE(age);
  EXPECT_NEAR(age->x + gfx::text_width(gfx::FontKind::Regular, 12, age->text), kW - 18, 0.01);
  EXPECT_LE(newest->x + gfx::text_width(gfx::FontKind::Regular, 13, newest->text), age->x - 12);
  EXPECT_TRUE(find("Нажать Ctrl+S"));
  EXPECT_FALSE(find("и подождать"));
  // The icons by tool, newest first.
  std::vector<std::string> icons;
  for (const auto& d : drawn())
    if (d.icon && d.x == 20) icons.push_back(d.text);
  EXPECT_EQ(icons, (std::vector<std::string>{"chevron", "keyboard", "search"}));
  const activity::ActivityTotals totals = activity::activity_totals();
  const gfx::DrawnItem* tokens = find(
      tr("≈ {v1} токенов (оценка)", {{"v1", activity::format_count(static_cast<double>(totals.tokens))}}));
  ASSERT_TRUE(tokens);
  EXPECT_NEAR(tokens->x + gfx::text_width(gfx::FontKind::Regular, 12, tokens->text), kW - 18, 0.01);
}

TEST_F(StatusPanelTest, TheButtonsOpenTheMainWindow) {
  click(ui().panel(), 100, 339);
  EXPECT_TRUE(h->app.main_shown);
  EXPECT_FALSE(h->app.panel_shown);
  EXPECT_EQ(h->app.page_state.page, kPageOverview);

  ui_clock().advance(std::chrono::seconds(1));  // past the pause before the panel opens again
  ui().send(UiEvent::of(UiEventTag::Panel));
  ASSERT_TRUE(h->app.panel_shown);
  click(ui().panel(), kW - 35, 339);
  EXPECT_EQ(h->app.page_state.page, kPageSettings);
  EXPECT_FALSE(h->app.panel_shown);
}

}  // namespace
}  // namespace talvoro::ui::testing
