// The settings and activity window's frame over several frames: the sidebar's rows and their
// clicks, showing the window at a page, what each page loads on entry, the emergency-stop box, the
// uptime, the figures gathered for the Overview and the process's CPU and memory sampling.

#include <gtest/gtest.h>

#include "i18n/tr.h"
#include "os/sim/audio.h"
#include "os/sim/ui.h"
#include "gfx/text_layout.h"
#include "ui/widgets/text_metrics.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_switch.h"
#include "ui/window/window_drawers.h"
#include "ui/window/window_stats.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;
using namespace std::chrono_literals;

// Drawn text is recorded line by line while the translation is one string, so tests split it
// before searching. Empty pieces are kept: "a\n" gives "a" and "", and an empty text gives one
// empty line.
std::vector<std::string> split_at_breaks(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    out.push_back(text.substr(start, at - start));
  out.push_back(text.substr(start));
  return out;
}

// What one sidebar row should show; label and title are keys for tr(), so the tests follow the
// current language.
struct SidebarRow {
  Page page;
  const char* label;
  const char* icon;
  const char* title;  // the title the page draws
};

// The order is that of the sidebar from the top, because tests work out a row's position from its
// index here.
const SidebarRow kRows[] = {
    {kPageOverview, "Обзор", "home", "Обзор"},
    {kPageActivity, "Активность", "history", "Активность"},
    {kPageScreenMap, "Карта экрана", "monitor", "Карта экрана"},
    {kPageConnection, "Подключение", "link", "Подключение"},
    {kPageSettings, "Настройки", "settings", "Настройки"},
};

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, TheSidebarListsThePagesAndMarksTheCurrentOne) {
  for (std::size_t current = 0; current < std::size(kRows); ++current) {
    SCOPED_TRACE(kRows[current].label);
    ui().send(UiEvent::show(kRows[current].page));
    // A hovered row has its own fill, which would upset the colours checked below.
    hover(ui().main(), 600, 690);  // away from the rows
    draw_main();
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
      // Rows are 32 px apart from y = 78, so row 2 starts at 142 and its label is centred on 156.
      const float top = 78 + 32 * static_cast<float>(i);
      const gfx::DrawnItem* label = find(tr(kRows[i].label));
      const gfx::DrawnItem* icon = find(kRows[i].icon, true);
      ASSERT_TRUE(label && icon) << kRows[i].label;
      EXPECT_FLOAT_EQ(label->x, 41);
      EXPECT_NEAR(centre_of(*label), top + 14, 0.01);
      EXPECT_FLOAT_EQ(icon->x, 17);
      EXPECT_FLOAT_EQ(icon->y, top + 5.5f);
      EXPECT_FLOAT_EQ(icon->size, 18);
      const bool is_current = i == current;
      EXPECT_EQ(icon->color, gfx::rgb(is_current ? 0x2563C9 : 0x5F5E5A));
      EXPECT_EQ(label->color, gfx::rgb(is_current ? 0x1A1A1A : 0x5F5E5A));
      EXPECT_EQ(pixel(*h->app.main_window->buffer, 150, top + 14), is_current ? 0xFFFFFFu : 0xECECEAu);
    }
    // The page's own title in the content area.
    const gfx::DrawnItem* title = nullptr;
    // The sidebar label has the same text as the title, so only items right of x = 220 count; the
    // label sits at x = 41.
    for (const auto& d : drawn())
      if (!d.icon && d.text == tr(kRows[current].title) && d.x > 220) title = &d;
    EXPECT_TRUE(title);
  }
}

TEST_F(MainWindowTest, AHoveredRowIsFilledAndShowsTheHand) {
  // Row 2 starts at 142, so the pointer is at y = 152. The colour is read at another point of the
  // row, which shows that the fill is not just under the pointer.
  hover(ui().main(), 100, 78 + 32 * 2 + 10);
  draw_main();
  EXPECT_EQ(pixel(*h->app.main_window->buffer, 150, 78 + 32 * 2 + 14), 0xE4E3DFu);
  EXPECT_EQ(os::sim::ui_window(ui().main())->cursor, os::CursorShape::Hand);
  // The current row is not a link.
  hover(ui().main(), 100, 78 + 10);
  draw_main();
  EXPECT_EQ(pixel(*h->app.main_window->buffer, 150, 78 + 14), 0xFFFFFFu);
  EXPECT_EQ(os::sim::ui_window(ui().main())->cursor, os::CursorShape::Arrow);
}

// The click takes effect in its own frame: the content already shows the new page. A click on the
// current row loads nothing again.
TEST_F(MainWindowTest, AClickOnARowSwitchesThePageInThatFrame) {
  // The test writes the window's input directly, so that a single draw sees pointer, press and
  // click together at one point of the row.
  InputState& in = h->app.main_window->input;
  auto click_row = [&](std::size_t i) {
    const PointF32 at{100, 78 + 32 * static_cast<float>(i) + 14};
    in.pointer = at;
    in.press = at;
    in.click = at;
    return draw_main();
  };
  click_row(2);
  EXPECT_EQ(h->app.page_state.page, kPageScreenMap);
  EXPECT_TRUE(find(tr("ровно то, что получает агент")));
  ASSERT_TRUE(h->app.page_state.map_seq_shown);  // the page took the engine's text in that frame

  // 77 is a marker. Entering the page again would clear it and the draw would take the engine's
  // number, so its survival proves that the second click did not enter the page.
  h->app.page_state.map_seq_shown = 77;
  click_row(2);
  EXPECT_EQ(h->app.page_state.page, kPageScreenMap);
  EXPECT_EQ(h->app.page_state.map_seq_shown, 77u);

  click_row(1);
  EXPECT_EQ(h->app.page_state.page, kPageActivity);
  EXPECT_TRUE(find(tr("Выберите действие в списке выше.")));
}

// Show with a page enters it, also when it is the current one (its data load again); 255 keeps
// the page and its data.
TEST_F(MainWindowTest, ShowAtAPageAndAt255) {
  ui().send(UiEvent::show(kPageScreenMap));
  EXPECT_EQ(h->app.page_state.page, kPageScreenMap);
  EXPECT_TRUE(h->app.page_state.map_seq_shown);  // drawn at once, so the map is taken
  // With the marker set and the last refresh stamped as now, no timed refresh is due in the frames
  // that follow. Any change to the marker must then come from entering the page.
  h->app.page_state.map_seq_shown = 77;
  h->app.page_state.map_refreshed_at = ui_clock().now();
  ui().send(UiEvent::show(kKeepPage));
  EXPECT_EQ(h->app.page_state.page, kPageScreenMap);
  EXPECT_EQ(h->app.page_state.map_seq_shown, 77u);
  ui().send(UiEvent::show(kPageScreenMap));
  EXPECT_FALSE(h->app.page_state.map_seq_shown);  // not due again yet: the entry cleared it

  // Leftovers of an earlier wrap, with a width unlike the real one, so that a wrap which was not
  // redone would show.
  h->app.page_state.prompt_lines = {"old"};
  h->app.page_state.prompt_wrap_width = 500;
  ui().send(UiEvent::show(kPageConnection));
  EXPECT_EQ(h->app.page_state.page, kPageConnection);
  // The entry emptied the wrap, and the page's first frame wrapped the prompt anew for its box.
  EXPECT_NE(h->app.page_state.prompt_lines, std::vector<std::string>{"old"});
  EXPECT_FALSE(h->app.page_state.prompt_lines.empty());
  // The box is 700 px wide here, so the stale 500 was replaced by the width actually drawn.
  EXPECT_EQ(h->app.page_state.prompt_wrap_width, 820 - 96 - 24);
}

TEST_F(MainWindowTest, WhatEachPageLoadsOnEntry) {
  // switch_page is called on a bare state with no window drawing it, so the checks see what entry
  // alone does, before a frame fills anything in. Each field starts with a recognisable old value
  // to tell "kept" from "loaded again".
  WindowPageState state = new_window_page_state();
  state.selected_record = activity::ActivityRecord{"click", "", "{}", "ok", true, 5, 1, 2};
  state.map_seq_shown = 9;
  state.map_lines = {"w1"};
  state.notice = {"Connected", true};
  state.connect_prompt = "old prompt";
  state.key_preview = "old key";
  state.prompt_lines = {"old prompt"};
  state.prompt_wrap_width = 320;
  state.microphones = {"Mic"};

  // Overview and Activity change only the page.
  for (Page page : {kPageActivity, kPageOverview, Page{4}}) {
    switch_page(state, page);
    EXPECT_EQ(state.page, page);
    EXPECT_EQ(state.map_seq_shown, 9u);
    EXPECT_EQ(state.connect_prompt, "old prompt");
    EXPECT_EQ(state.microphones.size(), 1u);
    EXPECT_TRUE(state.selected_record);
  }
  switch_page(state, kPageScreenMap);
  EXPECT_FALSE(state.map_seq_shown);
  EXPECT_EQ(state.map_lines, std::vector<std::string>{"w1"});  // shown until the next refresh

  // Entry rebuilds the client rows, the prompt and the key preview, and drops the wrap made from
  // the old prompt. Without that the page would go on drawing lines of a text it no longer holds.
  switch_page(state, kPageConnection);
  EXPECT_EQ(state.client_rows.size(), 9u);
  EXPECT_NE(state.connect_prompt, "old prompt");
  EXPECT_TRUE(state.prompt_lines.empty());
  EXPECT_EQ(state.prompt_wrap_width, 0);
  // rfind from position 0 returns 0 only when the text starts with "Bearer ", so this is a prefix
  // check.
  EXPECT_EQ(state.key_preview.rfind("Bearer ", 0), 0u);
  EXPECT_EQ(state.notice.text, "Connected");  // the notice stays

  // The microphones in listing order, without unnamed devices and repeated names.
  std::vector<os::sim::SimMicrophone> mics = {os::sim::float_microphone("1", "Headset", 16000, {}),
                                              os::sim::float_microphone("2", "", 16000, {}),
                                              os::sim::float_microphone("3", "USB Mic", 16000, {}),
                                              os::sim::float_microphone("4", "Headset", 16000, {})};
  // This device now has no name at all instead of an empty one. It is left out, and so is device
  // 4, which repeats "Headset": four devices give two names.
  mics[1].name.reset();
  os::sim::set_microphones(mics, "1");
  switch_page(state, kPageSettings);
  EXPECT_EQ(state.page, kPageSettings);
  EXPECT_EQ(state.microphones, (std::vector<std::string>{"Headset", "USB Mic"}));
  // The state still holds two names from the listing before, so an empty result shows that a
  // failure clears them.
  os::sim::set_microphone_listing_fails(true);
  switch_page(state, kPageSettings);
  EXPECT_TRUE(state.microphones.empty()) << "a failed listing offers none";
  os::sim::set_microphones({}, std::nullopt);
  switch_page(state, kPageSettings);
  EXPECT_TRUE(state.microphones.empty());
}

// The box grows upwards with its text; its bottom stays 62 px above the window's.
TEST_F(MainWindowTest, TheEmergencyBoxStaysAnchoredToTheBottom) {
  // The height of the box depends on how many lines its text wraps to, so the cases vary the
  // window height and the fonts separately.
  struct Case {
    const char* name;
    bool fonts;
    float height;
  };
  const Case cases[] = {
      {"fixture fonts", true, 700}, {"taller window", true, 900}, {"wide glyphs", false, 700}};
  // Filled by the first case and read by the last, so the 700 px case with fonts must stay ahead
  // of the one without.
  std::optional<float> top_with_fonts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional lets the font override exist in one case only. It is declared in the loop body
    // so that it covers both the line count and the drawing, and ends with the case.
    std::optional<gfx::ScopedFonts> none;
    if (!c.fonts) none.emplace(gfx::FontSet{}, gfx::OverlayFonts{});
    // Wrapped with the fonts in force for this case; counting before the override would give the
    // wrong number of lines for the wide glyphs.
    const std::size_t lines =
        gfx::wrap_text(11, tr("Ctrl+Esc, пока агент активен.\nИли мышь в левый верхний угол."), 172).size();
    UiApp app = new_ui_app(true);
    app.screen_engine = [this] { return &engine(); };
    gfx::Painter p(1040, static_cast<std::uint32_t>(c.height), 1);
    std::vector<gfx::DrawnItem> drawn;
    p.record_drawing(&drawn);
    InputState in;
    WidgetState ws;
    WidgetContext ctx{p, in, ws, false};
    draw_main_window(app, ctx, app.main_usage);
    // The bottom edge is fixed and each line adds 15 px upwards. With two lines in a 700 px window
    // the box is 82 px high and runs from 556 to 638.
    const float top = c.height - 62 - (52 + 15 * static_cast<float>(lines));
    // Each edge is probed one pixel to either side: at height 700, row 637 is still box and row
    // 639 already sidebar.
    EXPECT_EQ(pixel(p, 100, c.height - 63), 0xFCEBEBu);
    EXPECT_EQ(pixel(p, 100, c.height - 61), 0xECECEAu);
    EXPECT_EQ(pixel(p, 100, top + 1), 0xFCEBEBu);
    EXPECT_EQ(pixel(p, 100, top - 1), 0xECECEAu);
    auto title =
        std::find_if(drawn.begin(), drawn.end(), [](auto& d) { return d.text == tr("Аварийный стоп"); });
    ASSERT_NE(title, drawn.end());
    EXPECT_NEAR(centre_of(*title), top + 20, 0.01);
    EXPECT_EQ(title->color, gfx::rgb(0xA32D2D));
    if (c.fonts && c.height == 700) top_with_fonts = top;
    if (!c.fonts) {
      // Wider glyphs wrap to more lines, so the top edge must move up, to a smaller y.
      EXPECT_LT(top, *top_with_fonts);
    }
  }
}

TEST_F(MainWindowTest, TheDemoShowsItsFiguresWhateverTheLogHolds) {
  // A logged call that the demo must ignore: the request count expected below is 0, not 1.
  add_call("click", "Нажать «OK»", true, "done");
  os::ScopedEnvVar demo_on("TALVORO_RENDER_DEMO", "1");
  draw_main();
  const std::vector<std::string> lines = split_at_breaks(
      tr("работает {v1} ч {v3} мин\nзапросов от агентов: {v5}", {{"v1", "0"}, {"v3", "12"}, {"v5", "0"}}));
  ASSERT_EQ(lines.size(), 2u);
  const gfx::DrawnItem* up = find(lines[0]);
  ASSERT_TRUE(up && find(lines[1]));
  EXPECT_FLOAT_EQ(up->x, 8);
  // The first line is centred 36 px above the window's bottom, at y = 664.
  EXPECT_NEAR(centre_of(*up), 700 - 36, 0.01);
  EXPECT_TRUE(find(tr("память {v1:.0f} МБ", {{"v1", "41"}})));
  EXPECT_TRUE(find("60 fps"));
}

TEST_F(MainWindowTest, TheUptimeAndRequestsUnderTheBox) {
  add_call("click", "", true, "done");
  add_call("press", "", true, "done");
  // The 59 seconds are dropped and not rounded up, so the text says 2 h 5 min.
  ui_clock().advance(2h + 5min + 59s);
  draw_main();
  const std::vector<std::string> lines = split_at_breaks(
      tr("работает {v1} ч {v3} мин\nзапросов от агентов: {v5}", {{"v1", "2"}, {"v3", "5"}, {"v5", "2"}}));
  ASSERT_EQ(lines.size(), 2u);
  const gfx::DrawnItem* first = find(lines[0]);
  const gfx::DrawnItem* second = find(lines[1]);
  ASSERT_TRUE(first && second);
  // The second line is 15 px below the first, at y = 679, and counts the two calls logged above.
  EXPECT_NEAR(centre_of(*second), 700 - 36 + 15, 0.01);
  EXPECT_EQ(second->color, gfx::rgb(0x8A8984));
}

TEST(WindowStatsOf, FromTheEngineStatus) {
  using Json = nlohmann::ordered_json;
  struct Case {
    const char* name;
    Json status;
    WindowStats want;
  };
  // Start is at 100 s and the cases ask at 162.9 s, so the uptime is 62 whole seconds.
  UsageCache usage;
  usage.started = os::SteadyTime{} + 100s;
  usage.cpu_percent = 3.5;
  usage.memory_mib = 80;
  const activity::ActivityTotals totals{7, 900};
  // Adds the figures that come from the process sample, the totals and the clock. They must come
  // through in every case, however poor the status is.
  auto with = [&](WindowStats s) {
    s.cpu_percent = 3.5;
    s.memory_mib = 80;
    s.calls = 7;
    s.tokens = 900;
    s.uptime_seconds = 62;
    return s;
  };
  // While a blocked application pauses capture, the reported 60 fps becomes 0 but loop time and
  // size stay. A null scan time means no scan is present. Values of the wrong kind fall back to
  // the defaults one by one: text for a number, a size with one entry, a negative count, or 1
  // where a boolean belongs. A status that is not an object is treated like an empty one.
  const std::vector<Case> cases = {
      {"whole",
       Json::parse(
           R"({"capture":{"fps_now":29.97,"loop_ms":12.34,"size":[1920,1080],"paused_blocked_app":false},
                      "map_seq":4,"elements":23,"last_scan_ms":48.5})"),
       with({true, 48.5, 29.97, 12.34, 1920, 1080, 23, 4})},
      {"paused for a blocked application",
       Json::parse(R"({"capture":{"fps_now":60,"loop_ms":4,"size":[800,600],"paused_blocked_app":true}})"),
       with({false, 0, 0, 4, 800, 600, 0, 0, 0, 0, 0, 0, 0, true})},
      {"before the first scan", Json::parse(R"({"last_scan_ms":null,"elements":0})"), with({})},
      {"of other kinds",
       Json::parse(R"({"capture":{"fps_now":"60","loop_ms":null,"size":[1920],"paused_blocked_app":1},
                      "map_seq":-1,"elements":-3,"last_scan_ms":"48"})"),
       with({})},
      {"not an object", Json::array({1, 2}), with({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowStats s = window_stats_of(c.status, usage, totals, os::SteadyTime{} + 162s + 900ms);
    const WindowStats& w = c.want;
    EXPECT_EQ(s.scan_present, w.scan_present);
    EXPECT_DOUBLE_EQ(s.scan_ms, w.scan_ms);
    EXPECT_DOUBLE_EQ(s.fps, w.fps);
    EXPECT_DOUBLE_EQ(s.loop_ms, w.loop_ms);
    EXPECT_EQ(s.frame_width, w.frame_width);
    EXPECT_EQ(s.frame_height, w.frame_height);
    EXPECT_EQ(s.elements, w.elements);
    EXPECT_EQ(s.map_seq, w.map_seq);
    EXPECT_EQ(s.paused_blocked_app, w.paused_blocked_app);
    EXPECT_DOUBLE_EQ(s.cpu_percent, w.cpu_percent);
    EXPECT_EQ(s.calls, w.calls);
    EXPECT_EQ(s.tokens, w.tokens);
    EXPECT_EQ(s.uptime_seconds, w.uptime_seconds);
  }
  // A clock before the window's start gives no uptime.
  EXPECT_EQ(window_stats_of(Json::object(), usage, totals, os::SteadyTime{}).uptime_seconds, 0u);
}

// The figures change at most once a second; the CPU share is of all processors since the last
// sample of the process.
TEST(ProcessUsage, SampledAtMostOnceASecond) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  // The CPU baseline is kept for the process and not in UsageCache, so one left by an earlier test
  // would give the first sample a share.
  reset_cpu_sample();
  // CPU times count in units of 100 ns, so 10'000'000 is one second. The memory is 64 MiB in
  // bytes, and the last value is the number of processors.
  os::sim::ProcessUsage script{os::ProcessTimes{10'000'000, 20'000'000}, 64u << 20, 2};
  os::sim::set_process_usage(script);
  UsageCache usage;
  sample_process_usage(usage);
  EXPECT_EQ(usage.cpu_percent, 0);  // the process's first sample
  EXPECT_DOUBLE_EQ(usage.memory_mib, 64);

  // The simulation is handed the script by a call, so each change here is followed by another
  // set_process_usage.
  script.times->user += 5'000'000;
  script.working_set = 100u << 20;
  os::sim::set_process_usage(script);
  clock.advance(1s);  // at most 1.0 s later: kept
  sample_process_usage(usage);
  EXPECT_EQ(usage.cpu_percent, 0);
  EXPECT_DOUBLE_EQ(usage.memory_mib, 64);

  // One more millisecond passes the limit. The skipped call did not move the baseline, so this
  // sample spans the full 1.001 s and gives about 24.98 %.
  clock.advance(1ms);
  sample_process_usage(usage);
  // 0.5 s of CPU in 1.001 s on 2 processors.
  EXPECT_NEAR(usage.cpu_percent, 0.5 / 1.001 / 2 * 100, 1e-9);
  EXPECT_DOUBLE_EQ(usage.memory_mib, 100);

  // Another window shares the baseline: within 50 ms of its last sample there is no share.
  UsageCache other;
  // This cache has never sampled, so the limit of one second does not hold it back. The share is 0
  // because the shared baseline is only 10 ms old.
  clock.advance(10ms);
  sample_process_usage(other);
  EXPECT_EQ(other.cpu_percent, 0);

  // Queries that fail give zeros, never a negative share.
  os::sim::set_process_usage(os::sim::ProcessUsage{std::nullopt, std::nullopt, 0});
  // Long enough for this cache to sample again, so the zeros come from the failed queries. The
  // memory figure drops to 0 as well and does not keep the last good value.
  clock.advance(2s);
  sample_process_usage(other);
  EXPECT_EQ(other.cpu_percent, 0);
  EXPECT_EQ(other.memory_mib, 0);
  // The script and the baseline outlive the test, so both are cleared for the next one.
  os::sim::set_process_usage(std::nullopt);
  reset_cpu_sample();
}

TEST_F(MainWindowTest, TwoFramesWithinASecondShowTheSameFigures) {
  os::sim::ProcessUsage script{os::ProcessTimes{0, 0}, 10u << 20, 1};
  os::sim::set_process_usage(script);
  reset_cpu_sample();
  // Makes the first draw below take a sample even if this window has already taken one at the
  // current time.
  h->app.main_usage.sampled_at.reset();
  draw_main();
  const std::string first = tr("память {v1:.0f} МБ", {{"v1", "10"}});
  EXPECT_TRUE(find(first));
  // 0.4 s of CPU time, which the draw after 900 ms must not show yet.
  script.times->user = 4'000'000;
  script.working_set = 30u << 20;
  os::sim::set_process_usage(script);
  ui_clock().advance(900ms);
  draw_main();
  EXPECT_TRUE(find(first));
  EXPECT_TRUE(find("0.0%"));
  // Now 1.1 s after the first sample, so the figures are renewed: 0.4 s in 1.1 s on one processor
  // is shown as 36.4%.
  ui_clock().advance(200ms);
  draw_main();
  EXPECT_TRUE(find(tr("память {v1:.0f} МБ", {{"v1", "30"}})));
  EXPECT_TRUE(find(fixed(0.4 / 1.1 * 100, 1) + "%"));
  os::sim::set_process_usage(std::nullopt);
}

}  // namespace
}  // namespace talvoro::ui::testing
