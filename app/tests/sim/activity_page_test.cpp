// The Activity page over several frames: the empty log, the rows newest first with their time,
// figures and label, failed calls, the selection and its details, and the details' wrapping.

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "i18n/tr.h"
#include "os/sim/system.h"
#include "ui/window/activity_details.h"
#include "ui/window/page_kit.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;
using namespace std::chrono_literals;

class ActivityPageTest : public WindowTest {
 protected:
  void SetUp() override {
    // UTC + 3 all year: the clock column reads three hours after UTC.
    os::sim::set_time_zone(os::TimeZoneInformation{os::TimeZoneId::Standard, -180, 0, 0});
    WindowTest::SetUp();
    ui().send(UiEvent::show(kPageActivity));
  }
  void TearDown() override {
    WindowTest::TearDown();
    os::sim::set_time_zone(std::nullopt);
  }
  const gfx::Painter& frame() const { return *h->app.main_window->buffer; }
  // Row i's middle on the window (the list is not scrolled).
  static float row_middle(int i) { return 56 + 28 * static_cast<float>(i) + 14; }
  void click_row(int i) { click(ui().main(), 500, row_middle(i)); }
};

TEST_F(ActivityPageTest, AnEmptyLogSaysSoAndTheDetailsAskForAChoice) {
  draw_main();
  const gfx::DrawnItem* empty = find(std::string(trim(tr("\nАгент ещё ничего не делал"))));
  ASSERT_TRUE(empty);
  EXPECT_NEAR(empty->x + gfx::text_width(gfx::FontKind::Regular, 12, empty->text) / 2,
              249 + (820 - 58) / 2.0f, 0.01);
  EXPECT_EQ(empty->color, gfx::rgb(0x8A8984));
  EXPECT_EQ(h->app.main_window->widgets.content_heights["act"], 60);
  const gfx::DrawnItem* hint = find(tr("Выберите действие в списке выше."));
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->kind, gfx::FontKind::Mono);
  EXPECT_FLOAT_EQ(hint->x, 260);
}

TEST_F(ActivityPageTest, RowsNewestFirstWithTheirTimeFiguresAndFirstLine) {
  add_call("click", "Нажать «Сохранить»\nв окне Word", true, std::string(360, 'a'), 30, 12.4);
  add_call("press", "", true, "done", 5, 1234.5);
  draw_main();
  // The newest call is the first row: its tool name stands for the missing description.
  const gfx::DrawnItem* press = find("press");
  const gfx::DrawnItem* click_row_label = find("Нажать «Сохранить»");
  ASSERT_TRUE(press && click_row_label);
  EXPECT_LT(press->y, click_row_label->y);
  EXPECT_FLOAT_EQ(click_row_label->x, 333);
  EXPECT_EQ(click_row_label->color, gfx::rgb(0x1A1A1A));
  EXPECT_FALSE(find("в окне Word"));
  EXPECT_TRUE(find(tr("{ms:.0f} мс", {{"ms", "12"}})));
  EXPECT_TRUE(find(tr("{ms:.0f} мс", {{"ms", "1234"}})));  // 1234.5 goes to the even neighbour
  EXPECT_TRUE(find(short_token_label(activity::recent_activity(2)[0].token_estimate)));
  // Local clock time of the call, three hours after UTC.
  const double at = activity::recent_activity(2)[1].started_at;
  const auto local = static_cast<std::int64_t>(at) + 3 * 3600;
  char clock_text[16];
  std::snprintf(clock_text, sizeof clock_text, "%02d:%02d:%02d", static_cast<int>(local % 86400 / 3600),
                static_cast<int>(local % 3600 / 60), static_cast<int>(local % 60));
  const gfx::DrawnItem* time = find(clock_text);
  ASSERT_TRUE(time);
  EXPECT_FLOAT_EQ(time->x, 261);
}

// A failed call shows the warning icon and its label in the error colour, 20 px further right.
TEST_F(ActivityPageTest, AFailedCallIsMarked) {
  add_call("click", "ok call", true, "done", 3);
  add_call("click", "failed call", false, "Error executing tool click: LookupError: no such element", 2);
  draw_main();
  const gfx::DrawnItem* ok = find("ok call");
  const gfx::DrawnItem* failed = find("failed call");
  const gfx::DrawnItem* warning = find("warning", true);
  ASSERT_TRUE(ok && failed && warning);
  EXPECT_FLOAT_EQ(failed->x - ok->x, 20);
  EXPECT_EQ(failed->color, gfx::rgb(0xA32D2D));
  EXPECT_EQ(warning->color, gfx::rgb(0xA32D2D));
  EXPECT_FLOAT_EQ(warning->x, 333);
  EXPECT_FLOAT_EQ(warning->size, 14);
  EXPECT_EQ(count("warning", true), 1u);
}

TEST_F(ActivityPageTest, AClickShowsTheWholeCallBelowAndSurvivesTheLog) {
  add_call("type_text", "Ввести текст", true, "typed\r\nsecond line", 4, 250, R"({"text":"hi"})");
  click_row(0);
  ASSERT_TRUE(h->app.page_state.selected_record);
  draw_main();
  const activity::ActivityRecord r = *h->app.page_state.selected_record;
  const std::string header =
      tr("{tool}({v2})   {ms:.0f} мс", {{"tool", "type_text"}, {"v2", R"({"text":"hi"})"}, {"ms", "250"}}) +
      tr("   ≈ {tok} токенов агенту (приблизительная оценка: каждый ИИ считает токены по-своему)",
         {{"tok", std::to_string(r.token_estimate)}});
  const std::vector<std::string> want = details_lines(header + "\n\ntyped\r\nsecond line", 820 - 80);
  EXPECT_EQ(h->app.page_state.details.lines, want);
  EXPECT_TRUE(find("typed"));
  EXPECT_TRUE(find("second line"));
  // The selected row keeps its fill while the pointer is elsewhere.
  hover(ui().main(), 600, 690);
  draw_main();
  EXPECT_EQ(pixel(frame(), 900, row_middle(0)), 0xE4E3DFu);

  // The page holds its own copy after the log has forgotten the call.
  activity::clear_activity_log();
  draw_main();
  EXPECT_TRUE(find("second line"));
}

// Equal start times make both rows selected; a click on the selected row again brings the details
// back to their top.
TEST_F(ActivityPageTest, SelectionByStartTime) {
  add_call("click", "first", true, "one", 7);
  add_call("click", "second", true, "two", 7);
  auto records = activity::recent_activity(2);
  ASSERT_EQ(records[0].started_at, records[1].started_at);
  std::string long_result;
  for (int i = 0; i < 200; ++i) long_result += "line " + std::to_string(i) + "\n";
  add_call("read_text", "long", true, long_result, 3);
  click_row(2);  // the oldest, "first"
  hover(ui().main(), 600, 690);
  draw_main();
  EXPECT_EQ(pixel(frame(), 900, row_middle(1)), 0xE4E3DFu);
  EXPECT_EQ(pixel(frame(), 900, row_middle(2)), 0xE4E3DFu);
  EXPECT_EQ(pixel(frame(), 900, row_middle(0)), 0xFFFFFFu);

  click_row(0);
  h->app.main_window->widgets.scroll_offsets["act_det"] = 400;
  click_row(0);
  EXPECT_EQ(h->app.main_window->widgets.scroll_offsets["act_det"], 0);
  EXPECT_EQ(h->app.page_state.selected_record->description, "long");
}

// Only the visible rows are drawn: 150 rows in a list showing about a dozen.
TEST_F(ActivityPageTest, RowsOutsideTheListAreSkipped) {
  for (int i = 0; i < 160; ++i) add_call("click", "call " + std::to_string(i), true, "ok", 200 - i);
  draw_main();
  EXPECT_TRUE(find("call 159"));
  EXPECT_FALSE(find("call 100"));
  EXPECT_FALSE(find("call 5"));  // beyond the 150 shown
  EXPECT_FLOAT_EQ(h->app.main_window->widgets.content_heights["act"], 150 * 28);
  // Scrolled to the end, the oldest of the 150 shows.
  h->app.main_window->widgets.scroll_offsets["act"] = 150 * 28;
  draw_main();
  EXPECT_TRUE(find("call 10"));
  EXPECT_FALSE(find("call 159"));
}

TEST(ActivityDetails, DisplayLines) {
  gfx::ScopedFonts fonts{gfx::load_font_set(talvoro::fixture_fonts_folder()),
                         gfx::load_overlay_fonts(talvoro::fixture_fonts_folder())};
  const float m = gfx::char_advance(gfx::FontKind::Mono, U'M', 12);
  const float ten = 12 + 10 * m;  // exactly ten columns
  std::string many;
  for (int i = 0; i < 25'000; ++i) many += std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string text;
    float width;
    std::size_t lines;
    std::string first, last;
  };
  const std::vector<Case> cases = {
      {"300 characters in 10 columns", std::string(300, 'x'), ten, 30, std::string(10, 'x'),
       std::string(10, 'x')},
      {"narrower than 10 columns", std::string(25, 'y'), 30, 3, std::string(10, 'y'), std::string(5, 'y')},
      {"empty lines stay", "a\n\nb\r\n", 400, 4, "a", ""},
      {"characters, not bytes", std::string(12, 'x') + "\n" + "жжжжжжжжжжжж", ten, 4, std::string(10, 'x'),
       "жж"},
      {"a carriage return only before a break", "a\rb", 400, 1, "a\rb", "a\rb"},
      {"25,000 lines keep their first 20,000", many, 400, 20'000, "0", "19999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = details_lines(c.text, c.width);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last);
  }
  EXPECT_EQ(details_lines(std::string(30, 'z'), ten + m)[0].size(), 11u);
}

}  // namespace
}  // namespace talvoro::ui::testing
