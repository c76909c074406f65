// The Screen map page on the injected clock: it follows the engine's map at most every 450 ms, a
// paused agent freezes it, "Обновить" rescans and rebuilds, the copy button copies the shown
// lines, and the demo shows its own map.

#include <gtest/gtest.h>

#include "i18n/tr.h"
#include "i18n/ui_language.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "os/sim/ui.h"
#include "tools/screen_tool.h"
#include "gfx/text_layout.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;
using map::testing::el;
using namespace std::chrono_literals;

class MapPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    notes_ = add_window("Notes", "notes.exe", {0, 0, 800, 600});
    fake().trees[notes_] = {el("button", "Save", {10, 10, 90, 40}, 1, true)};
    focus(notes_);
    scan();
    ui().send(UiEvent::show(kPageScreenMap));
  }

  // Notes in front: showing the window brought Talvoro's own forward.
  void scan() {
    focus(notes_);
    map::refresh_map_if_stale(engine(), false, true, std::nullopt);
  }
  // A change on screen, scanned: the engine's map gets a new number.
  void add_button(const std::string& name) {
    fake().trees[notes_].push_back(el("button", name, {100, 10, 190, 40}, 1, true));
    ++fake().change_seq;
    scan();
  }
  // A change on screen that no scan has read yet.
  void add_unscanned_button() {
    fake().trees[notes_].push_back(el("button", "Unscanned", {200, 10, 290, 40}, 1, true));
    ++fake().change_seq;
    focus(notes_);
  }
  // What `screen` answers with its default arguments over the engine's map.
  std::string engine_text() { return tools::screen_overview(engine(), "all", tools::kDefaultElementLimit); }
  static std::string counts(std::uint64_t chars) {
    return i18n::tr_count(chars, {"{v0} символ", "{v0} символа", "{v0} символов"},
                          {{"v0", std::to_string(chars)}}) +
           " " +
           i18n::tr_count(chars / 4, {"≈ {v2} токен", "≈ {v2} токена", "≈ {v2} токенов"},
                          {{"v2", std::to_string(chars / 4)}});
  }
  std::string shown() {
    std::string text;
    for (const auto& line : h->app.page_state.map_lines) text += (text.empty() ? "" : "\n") + line;
    return text;
  }
  // The button column, after the label.
  float button_x() {
    return 280 + gfx::text_width(gfx::FontKind::Regular, 13, tr("Обновлять автоматически")) + 12;
  }

  map::WindowHandle notes_ = 0;
};

// The page shows what the agent's `screen` with its default arguments answers: the windows in front
// with their elements, the others in one line, and no more elements than `screen` gives.
TEST_F(MapPageTest, ShowsTheEngineTextWithItsCounts) {
  draw_main();
  const std::string text = engine_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(shown(), text);
  // The agent's call now, and the page's next refresh.
  const std::string answered = *tools::run_screen_blocking(engine(), tools::ScreenTask{});
  ui_clock().advance(1s);
  draw_main();
  EXPECT_EQ(shown(), answered);
  const std::size_t chars = utf8_length(answered);
  EXPECT_EQ(h->app.page_state.map_chars, chars);
  const gfx::DrawnItem* shown_counts = find(counts(chars));
  ASSERT_TRUE(shown_counts);
  EXPECT_NEAR(shown_counts->x + gfx::text_width(gfx::FontKind::Regular, 12, shown_counts->text), 1040 - 28,
              0.01);
  const gfx::DrawnItem* first = find(h->app.page_state.map_lines[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, gfx::FontKind::Mono);
  EXPECT_FLOAT_EQ(first->x, 258);
}

// Frames 100 ms apart take the engine's newer map only when 450 ms have passed since the last
// refresh.
TEST_F(MapPageTest, RefreshesAtMostEvery450Ms) {
  ui_clock().advance(1s);
  add_button("A");
  draw_main();
  ASSERT_EQ(shown(), engine_text());
  std::vector<int> taken;
  for (int frame = 1; frame <= 12; ++frame) {
    ui_clock().advance(100ms);
    add_button("B" + std::to_string(frame));
    draw_main();
    if (shown() == engine_text()) taken.push_back(frame);
  }
  // Every fifth frame (500 ms).
  EXPECT_EQ(taken, (std::vector<int>{5, 10}));
  // Redraws 500 ms apart take every map.
  for (int frame = 0; frame < 3; ++frame) {
    ui_clock().advance(500ms);
    add_button("C" + std::to_string(frame));
    draw_main();
    EXPECT_EQ(shown(), engine_text());
  }
}

TEST_F(MapPageTest, WithoutAutoRefreshOnlyTheButtonOrAnEntryRebuilds) {
  draw_main();
  click(ui().main(), 234 + 18, 62);  // the switch
  EXPECT_FALSE(h->app.page_state.map_auto_refresh);
  const std::string before = shown();
  add_button("Later");
  ui_clock().advance(1s);
  draw_main();
  EXPECT_EQ(shown(), before);

  // The button's rescan runs on its thread; the page takes the map of the moment at once and the
  // rescan's redraw then finds the number taken.
  add_unscanned_button();
  ui_clock().advance(1s);
  click(ui().main(), button_x() + 50, 62);
  EXPECT_NE(shown(), before);
  EXPECT_NE(engine_text().find("Unscanned"), std::string::npos);  // the rescan ran

  // Entering the page again rebuilds from the map of that moment.
  add_button("After entry");
  ui_clock().advance(1s);
  ui().send(UiEvent::show(kPageScreenMap));
  EXPECT_EQ(shown(), engine_text());
}

// While paused the text stays as it is, and "Обновить" scans nothing: it only redraws.
TEST_F(MapPageTest, APausedAgentFreezesTheText) {
  draw_main();
  const std::string before = shown();
  set_paused(true);
  add_button("While paused");
  ui_clock().advance(1s);
  draw_main();
  EXPECT_EQ(shown(), before);

  add_unscanned_button();
  click(ui().main(), button_x() + 50, 62);
  EXPECT_FALSE(h->app.page_state.map_seq_shown);  // cleared by the button, not rebuilt while paused
  EXPECT_EQ(engine_text().find("Unscanned"), std::string::npos);
  EXPECT_EQ(shown(), before);
}

TEST_F(MapPageTest, TheCopyButtonCopiesTheShownLines) {
  draw_main();
  click(ui().main(), button_x() + 110 + 17, 62);
  const std::string expected = shown();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(os::sim::clipboard_text(), utf8_to_utf16(expected));
  EXPECT_NE(expected.back(), '\n');
}

TEST_F(MapPageTest, TheDemoShowsItsMapAlsoWhilePaused) {
  os::ScopedEnvVar demo_on("TALVORO_RENDER_DEMO", "1");
  set_paused(true);
  ui().send(UiEvent::show(kPageScreenMap));
  ui_clock().advance(1s);
  draw_main();
  const auto& lines = h->app.page_state.map_lines;
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "[seq 1 | 2560x1440 | fg w2 \"Notes\" | 23 el | 48ms]");
  EXPECT_EQ(lines[2], " 1.1 button \"Start\" @1180,1416 unchecked");
  EXPECT_EQ(lines[6], "w2 \"Notes\" notes.exe 320,180 1280x860 FOREGROUND");
  EXPECT_EQ(lines[15], " 2.9 text \"UTF-8\" @1500,1025");
  EXPECT_EQ(h->app.page_state.map_seq_shown, 1u);
  std::size_t chars = 15;  // the line breaks
  for (const auto& line : lines) chars += utf8_length(line);
  EXPECT_EQ(h->app.page_state.map_chars, chars);
  EXPECT_TRUE(find(counts(chars)));
}

// No map yet: no lines and counts of 0; ten characters count 2 tokens; each count in the form its
// number takes.
TEST_F(MapPageTest, CountsOfAnEmptyAndAShortText) {
  h->app.screen_engine = [] { return static_cast<map::Engine*>(nullptr); };
  ui_clock().advance(1s);
  ui().send(UiEvent::show(kPageScreenMap));
  draw_main();
  EXPECT_TRUE(h->app.page_state.map_lines.empty());
  const bool english = i18n::ui_language() == "en";
  struct Case {
    std::uint64_t chars;
    const char* russian;
    const char* english;
  };
  for (const Case& c : {Case{0, "0 символов ≈ 0 токенов", "0 characters ≈ 0 tokens"},
                        Case{10, "10 символов ≈ 2 токена", "10 characters ≈ 2 tokens"},
                        Case{1, "1 символ ≈ 0 токенов", "1 character ≈ 0 tokens"},
                        Case{22, "22 символа ≈ 5 токенов", "22 characters ≈ 5 tokens"},
                        Case{84, "84 символа ≈ 21 токен", "84 characters ≈ 21 tokens"}}) {
    h->app.page_state.map_chars = c.chars;
    draw_main();
    EXPECT_TRUE(find(english ? c.english : c.russian)) << c.chars;
  }
}

}  // namespace
}  // namespace talvoro::ui::testing
