// The Overview page over several frames: the status card with its pause button, the source and
// permission controls, the four figures, the recent actions and the way to the Activity page.

#include <gtest/gtest.h>

#include "config/element_source.h"
#include "config/port.h"
#include "config/presence_switch.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "i18n/ui_language.h"
#include "json/json_writer.h"
#include "os/sim/ui.h"
#include "tools/router.h"
#include "gfx/text_layout.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_kit.h"
#include "ui/window/pages.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;
using namespace std::chrono_literals;

class OverviewPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    h->app.status = [this] { return status; };
  }
  void TearDown() override {
    talvoro::set_element_source("uia");
    WindowTest::TearDown();
  }
  const gfx::Painter& frame() const { return *h->app.main_window->buffer; }
  // The content area starts at x 220; the window is 1040 x 700.
  static constexpr float kX = 220, kW = 820;
  static float pause_button_x() { return kX + 28 + kW - 56 - 16 - 118; }
  float second_control_x() const {
    return kX + 14 + segmented_width({"UI Automation + OCR", tr("Только скриншоты")}) + 28;
  }
  // The middle of option i of a segmented control at x.
  float option_x(float x, const std::vector<std::string>& options, std::size_t i) const {
    float at = x + 2;
    for (std::size_t k = 0; k < i; ++k) at += gfx::text_width(gfx::FontKind::Regular, 12, options[k]) + 22;
    return at + (gfx::text_width(gfx::FontKind::Regular, 12, options[i]) + 22) / 2;
  }
  std::string stored(const char* key) {
    Settings s = load_settings();
    return s.contains(key) ? s[key].dump() : "absent";
  }

  // The page alone, with these figures, into a frame of its own.
  void draw_page(DirectFrame& f, UsageCache& usage, const WindowStats& stats) {
    UiApp app = new_ui_app(true);
    app.status = [this] { return status; };
    draw_overview_page(app, f.ctx, {kX, 0, kW, 700}, usage, stats);
  }

  AgentStatus status{"Ожидание агента", "Подключите ИИ", "idle"};
};

TEST_F(OverviewPageTest, PauseAndResume) {
  draw_main();
  const gfx::DrawnItem* pause = find(tr("Пауза"));
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->color, gfx::rgb(0x1A1A1A));  // outlined
  click(ui().main(), pause_button_x() + 59, 85);
  EXPECT_TRUE(is_paused());

  // Paused: the neutral card with the pause icon and the filled "Продолжить".
  status = AgentStatus{tr("Пауза"), "", "paused"};
  hover(ui().main(), 600, 690);
  draw_main();
  const gfx::DrawnItem* resume = find(tr("Продолжить"));
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->color, gfx::rgb(0xFFFFFF));
  EXPECT_EQ(pixel(frame(), pause_button_x() + 4, 85), 0x2563C9u);
  EXPECT_TRUE(find("pause", true));
  EXPECT_EQ(pixel(frame(), kX + 28 + 300, 110), 0xFFFFFFu);  // the bordered panel's surface
  set_emergency_stop(true);
  click(ui().main(), pause_button_x() + 59, 85);
  EXPECT_FALSE(is_paused());
  EXPECT_FALSE(emergency_stopped());
}

TEST_F(OverviewPageTest, TheStatusCardByWord) {
  struct Case {
    const char* word;
    const char* icon;
    bool coloured;
    bool spinning;
  };
  const Case cases[] = {
      {"busy", "eye", true, true},       {"done", "check", true, false}, {"stop", "stop", true, false},
      {"ask", "eye", true, false},       {"think", "eye", true, false},  {"idle", "eye", false, false},
      {"noserver", "stop", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    status = AgentStatus{"Headline", "first\nsecond", c.word};
    h->app.page_state.spinner_phase = 300;  // the turning arc leaves the top free
    draw_main();
    const StatusColors colors = status_colors(status_class(c.word));
    const gfx::DrawnItem* icon = nullptr;
    for (const auto& d : drawn())
      if (d.icon && d.x == kX + 28 + 16) icon = &d;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->text, c.icon);
    EXPECT_EQ(icon->color, gfx::rgb(colors.text_light));
    EXPECT_EQ(pixel(frame(), kX + 28 + 300, 110), c.coloured ? colors.background_light : 0xFFFFFFu);
    const gfx::DrawnItem* detail = find("first second");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->color, gfx::rgb(c.coloured ? colors.text_light : 0x5F5E5A));
    // A full ring has its accent at the top; the turning one starts at the spinner's angle.
    const float cx = kX + 28 + 16 + 22;
    const std::uint32_t top = pixel(frame(), cx, 63 + 2);
    EXPECT_EQ(top == colors.accent_light, !c.spinning) << std::hex << top;
  }
}

// Choosing screenshots only saves the source, switches the map at once (its next read rescans) and
// starts one rescan, which does nothing while paused.
TEST_F(OverviewPageTest, TheSourceControl) {
  draw_main();
  const std::vector<std::string> options = {"UI Automation + OCR", tr("Только скриншоты")};
  set_paused(true);
  click(ui().main(), option_x(kX + 14, options, 1), 174);
  EXPECT_EQ(stored("source"), "\"vision\"");
  EXPECT_TRUE(vision_only());
  EXPECT_TRUE(fake().requests.empty());  // the rescan found the agent paused
  draw_main();
  EXPECT_TRUE(find(tr("{v0} элементов · ", {{"v0", "0"}}) + tr("скриншоты")));
  // The selected option again does nothing.
  set_setting("source", "elsewhere");
  click(ui().main(), option_x(kX + 14, options, 1), 174);
  EXPECT_EQ(stored("source"), "\"elsewhere\"");

  set_paused(false);
  click(ui().main(), option_x(kX + 14, options, 0), 174);
  EXPECT_EQ(stored("source"), "\"uia\"");
  EXPECT_FALSE(vision_only());
  EXPECT_FALSE(fake().requests.empty());  // the rescan walked the windows
}

TEST_F(OverviewPageTest, ThePermissionControl) {
  const std::vector<std::string> options = {tr("Зрение и руки"), tr("Только зрение")};
  draw_main();
  click(ui().main(), option_x(second_control_x(), options, 1), 174);
  EXPECT_EQ(stored("readonly"), "true");
  EXPECT_TRUE(is_read_only());
  click(ui().main(), option_x(second_control_x(), options, 0), 174);
  EXPECT_EQ(stored("readonly"), "false");

  // Forced by the environment: the click is saved, the control keeps showing see-only.
  set_setting("readonly", true);
  os::ScopedEnvVar forced("TALVORO_READONLY", "1");
  draw_main();
  click(ui().main(), option_x(second_control_x(), options, 0), 174);
  EXPECT_EQ(stored("readonly"), "false");
  draw_main();
  const float selected_fill_x = option_x(second_control_x(), options, 1);
  EXPECT_EQ(pixel(frame(), selected_fill_x, 162), 0xFFFFFFu);
}

TEST_F(OverviewPageTest, TheFourFigures) {
  WindowStats s;
  s.fps = 29.97;
  s.loop_ms = 12.34;
  s.frame_width = 1920;
  s.frame_height = 1080;
  s.cpu_percent = 2.25;
  s.memory_mib = 40.5;
  struct Case {
    const char* name;
    std::uint64_t calls, tokens;
    std::string value, per_call;
  };
  const std::vector<Case> cases = {
      {"no calls", 0, 0, "≈ 0", tr("пока ни одного вызова")},
      {"three calls", 3, 4500, "≈ " + activity::format_count(4500),
       tr("≈ {v1} за вызов", {{"v1", activity::format_count(1500)}})},
  };
  const std::uint64_t tools =
      activity::estimate_tokens(mcp::compact_json(tools::tool_listing(tools::build_tool_router())));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.calls = c.calls;
    s.tokens = c.tokens;
    UsageCache usage;
    DirectFrame f;
    draw_page(f, usage, s);
    ASSERT_EQ(usage.tool_tokens, tools);
    auto has = [&](const std::string& text) { return f.has(text); };
    EXPECT_TRUE(has("29 fps"));
    EXPECT_TRUE(has(tr("кадр {v1:.1f} мс · {w}×{h}", {{"v1", "12.3"}, {"w", "1920"}, {"h", "1080"}})));
    EXPECT_TRUE(has("\u2014"));  // no scan yet
    EXPECT_TRUE(has(c.value));
    EXPECT_TRUE(has(c.per_call));
    EXPECT_TRUE(has(tr("{per_call}\n+ ≈ {v2} на инструменты",
                       {{"per_call", ""}, {"v2", activity::format_count(static_cast<double>(tools))}})
                        .substr(1)));
    EXPECT_TRUE(has("2.2%"));  // 2.25 to the even neighbour
    EXPECT_TRUE(has(tr("память {v1:.0f} МБ", {{"v1", "40"}})));
  }
  // Paused for a blocked application, and a scan.
  s.paused_blocked_app = true;
  s.scan_present = true;
  s.scan_ms = 47.5;
  UsageCache usage;
  usage.tool_tokens = 5;
  DirectFrame f;
  draw_page(f, usage, s);
  EXPECT_TRUE(f.has(tr("пауза")));
  EXPECT_TRUE(f.has(tr("{sm:.0f} мс", {{"sm", "48"}})));
  EXPECT_EQ(usage.tool_tokens, 5u);  // made once per window
}

// Capture that fails has no rate: the card says so and gives the failure in its small line, as the
// engine reports it; when capture works again the figures come back.
TEST_F(OverviewPageTest, TheCaptureCardSaysWhenNothingIsCaptured) {
  std::optional<std::string> error = "DXGI: Not implemented (0x80004001)";
  engine().ports.capture_figures = [&] {
    map::CaptureFigures f;
    f.fps_now = 60;
    f.error = error;
    return f;
  };
  draw_main();
  EXPECT_TRUE(find(tr("нет захвата")));
  // On the card's two small lines.
  EXPECT_TRUE(find("DXGI: Not implemented"));
  EXPECT_TRUE(find("(0x80004001)"));
  EXPECT_FALSE(find("60 fps"));
  EXPECT_FALSE(find(tr("кадр {v1:.1f} мс · {w}×{h}", {{"v1", "0.0"}, {"w", "0"}, {"h", "0"}})));
  error.reset();
  draw_main();
  EXPECT_FALSE(find(tr("нет захвата")));
  EXPECT_TRUE(find("60 fps"));
  EXPECT_TRUE(find(tr("кадр {v1:.1f} мс · {w}×{h}", {{"v1", "0.0"}, {"w", "0"}, {"h", "0"}})));
}

// The element count in the form its number takes (Russian: 1 элемент, 3 элемента, 5 элементов).
TEST_F(OverviewPageTest, TheElementCountTakesItsForm) {
  const bool english = i18n::ui_language() == "en";
  struct Case {
    std::uint64_t elements;
    const char* russian;
    const char* english;
  };
  for (const Case& c :
       {Case{1, "1 элемент · ", "1 element · "}, Case{3, "3 элемента · ", "3 elements · "},
        Case{5, "5 элементов · ", "5 elements · "}, Case{12, "12 элементов · ", "12 elements · "},
        Case{21, "21 элемент · ", "21 elements · "}, Case{104, "104 элемента · ", "104 elements · "}}) {
    WindowStats s;
    s.elements = c.elements;
    UsageCache usage;
    usage.tool_tokens = 0;
    DirectFrame f;
    draw_page(f, usage, s);
    const std::string text = std::string(english ? c.english : c.russian) + "UI Automation";
    EXPECT_TRUE(f.has(text)) << text;
  }
}

TEST_F(OverviewPageTest, TheRecentActions) {
  for (int i = 0; i < 10; ++i) add_call("click", "call " + std::to_string(i), i != 8, "ok", 100 - i, 7);
  add_call("press", "", true, "ok", 20, 7);
  add_call("type_text", "first line\r\nsecond line", true, "ok", 10, 7);
  draw_main();
  // The six newest, newest first.
  const gfx::DrawnItem* top = find("first line");
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->y + (gfx::font_metrics(top->kind, 13).first + gfx::font_metrics(top->kind, 13).second) / 2,
              388, 0.01);
  EXPECT_FLOAT_EQ(top->x, kX + 28 + 34);
  EXPECT_TRUE(find("press"));
  EXPECT_TRUE(find("call 9"));
  EXPECT_TRUE(find("call 6"));
  EXPECT_FALSE(find("call 5"));
  EXPECT_FALSE(find("second line"));
  EXPECT_EQ(count(tr("{ms:.0f} мс", {{"ms", "7"}})), 6u);
  EXPECT_EQ(pixel(frame(), kX + 28 + 20, 388 + 30 * 3), 0xE24B4Au);  // call 8 failed
  EXPECT_EQ(pixel(frame(), kX + 28 + 20, 388), 0x378ADDu);
}

// The panel's least height, 80 (a window 433 high), fits one row.
TEST_F(OverviewPageTest, AShortWindowFitsOneRow) {
  add_call("click", "older", true, "ok", 9);
  add_call("click", "newer", true, "ok", 3);
  os::sim::desktop().with_window(ui().main(),
                                 [](os::sim::SimWindow& w) { w.rect.bottom = w.rect.top + 433; });
  draw_main();
  EXPECT_TRUE(find("newer"));
  EXPECT_FALSE(find("older"));
}

TEST_F(OverviewPageTest, TheAddressAndTheWayToActivity) {
  draw_main();
  const std::string url = server_url();
  const float pw = gfx::text_width(gfx::FontKind::Regular, 12, url) + 52;
  const gfx::DrawnItem* address = find(url);
  ASSERT_TRUE(address);
  EXPECT_FLOAT_EQ(address->x, kX + kW - 15 - pw + 12);
  click(ui().main(), kX + kW - 15 - 34 + 15, 28);
  EXPECT_EQ(os::sim::clipboard_text(), utf8_to_utf16(url));

  add_call("click", "a call", true, "ok");
  const float bw = gfx::text_width(gfx::FontKind::Regular, 12, tr("Вся активность")) + 16;
  click(ui().main(), kX + 28 + (kW - 56) - 8 - bw / 2, 348);
  EXPECT_EQ(h->app.page_state.page, kPageActivity);
}

}  // namespace
}  // namespace talvoro::ui::testing
