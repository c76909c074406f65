// One frame of each page of the settings and activity window at 2080 x 1400 (1040 x 700 at 200 %)
// and of the status panel at 720 x 744, with 500 calls in the activity log and a screen map of
// 3,000 elements: the page drawer, the copy to 0x00RRGGBB and the present on the recording backend.

#ifndef _WIN32

#include <benchmark/benchmark.h>

#include "activity/activity_log.h"
#include "bench_fonts.h"
#include "map/freshness.h"
#include "map_desktop.h"
#include "os/sim/ui.h"
#include "ui/loop/handler.h"
#include "ui/window/page_switch.h"
#include "ui/window/window_drawers.h"

namespace {

using namespace talvoro;

// 500 calls, each with a result of a few hundred characters and one of 40 lines.
void fill_activity_log() {
  activity::clear_activity_log();
  for (int i = 0; i < 500; ++i) {
    activity::ToolCallContext c = activity::tool_call_context(
        i % 3 ? "click" : "screen", "Нажать «Кнопка " + std::to_string(i) + "» в окне Window",
        nlohmann::ordered_json{{"target", std::to_string(i % 12 + 1) + "." + std::to_string(i % 250 + 1)}});
    std::string result;
    for (int line = 0; line < 40; ++line)
      result += "+ " + std::to_string(line) + ".1 button \"Item\" @10,20\n";
    activity::record_tool_call(c, i % 17 != 0, std::move(result), {});
  }
}

struct Window {
  bench::MapDesktop desktop;
  ui::UiApp app = ui::new_ui_app(true);

  Window() {
    os::sim::SimScreen screen = os::sim::desktop().screen();
    screen.width = 3840;
    screen.height = 2160;
    screen.dpi = 192;
    os::sim::desktop().set_screen(screen);
    // What the engine status reads besides the map, for a capture that has not started.
    desktop.engine->ports.capture_figures = [] { return map::CaptureFigures{}; };
    desktop.engine->ports.ocr_language_label = [] { return std::string("en"); };
    map::refresh_map_if_stale(*desktop.engine, true, true, std::nullopt);
    fill_activity_log();
    os::sim::reset_ui();
    app.screen_engine = [this] { return desktop.engine.get(); };
    app.pages = ui::window_pages();
    ui::handle_resumed(app);
  }
  ~Window() {
    app.tray.reset();
    os::sim::reset_ui();
    activity::clear_activity_log();
  }
};

void page_frame(benchmark::State& state, ui::Page page, bool refresh_map) {
  auto fonts = bench::bench_fonts();
  Window w;
  ui::switch_page(w.app.page_state, page);
  if (page == ui::kPageActivity) w.app.page_state.selected_record = activity::recent_activity(1).front();
  ui::draw_window_frame(w.app, true);  // the buffer, the surface and the first text are made once
  for (auto _ : state) {
    if (refresh_map) {
      w.app.page_state.map_seq_shown.reset();
      w.app.page_state.map_refreshed_at.reset();
    }
    ui::draw_window_frame(w.app, true);
    benchmark::ClobberMemory();
  }
  state.counters["width"] = static_cast<double>(w.app.main_window->buffer->width());
  state.counters["lines"] = static_cast<double>(w.app.page_state.map_lines.size());
}

void BM_OverviewFrame(benchmark::State& state) {
  page_frame(state, ui::kPageOverview, false);
}
void BM_ActivityFrame(benchmark::State& state) {
  page_frame(state, ui::kPageActivity, false);
}
void BM_MapFrame(benchmark::State& state) {
  page_frame(state, ui::kPageScreenMap, false);
}
// A frame in which the page takes the engine's map text anew.
void BM_MapFrameWithRefresh(benchmark::State& state) {
  page_frame(state, ui::kPageScreenMap, true);
}
// The client rows, the prompt of several kilobytes in its scrolling box, and the address row.
void BM_ConnectionFrame(benchmark::State& state) {
  page_frame(state, ui::kPageConnection, false);
}
// The three cards of rows with their switches, fields and dropdowns, and the button row.
void BM_SettingsFrame(benchmark::State& state) {
  page_frame(state, ui::kPageSettings, false);
}
BENCHMARK(BM_OverviewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameWithRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMillisecond);

void BM_StatusPanelFrame(benchmark::State& state) {
  auto fonts = bench::bench_fonts();
  Window w;
  ui::draw_window_frame(w.app, false);
  for (auto _ : state) {
    ui::draw_window_frame(w.app, false);
    benchmark::ClobberMemory();
  }
  state.counters["width"] = static_cast<double>(w.app.panel_window->buffer->width());
}
BENCHMARK(BM_StatusPanelFrame)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
