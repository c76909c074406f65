// One frame of the main window at 2080 x 1400 (1040 x 700 at 200 %) on the recording backend: the
// reused pixel buffer, the page drawer, the copy to 0x00RRGGBB and the present.

#include <benchmark/benchmark.h>

#include "bench_fonts.h"
#include "os/sim/desktop.h"
#include "os/sim/ui.h"
#include "ui/loop/handler.h"

namespace {

using namespace talvoro;
using bench::bench_fonts;

void BM_MainWindowFrame2080x1400(benchmark::State& state) {
  auto fonts = bench_fonts();
  os::sim::reset_ui();
  os::sim::SimScene scene;
  scene.screen.width = 3840;
  scene.screen.height = 2160;
  scene.screen.dpi = 192;
  os::sim::desktop().load(scene);
  ui::UiApp app = ui::new_ui_app(true);
  ui::handle_resumed(app);
  ui::draw_window_frame(app, true);  // the buffer and the surface are made once
  for (auto _ : state) {
    ui::draw_window_frame(app, true);
    benchmark::ClobberMemory();
  }
  state.counters["width"] = static_cast<double>(app.main_window->buffer->width());
  state.counters["height"] = static_cast<double>(app.main_window->buffer->height());
  app.tray.reset();
  os::sim::reset_ui();
}
BENCHMARK(BM_MainWindowFrame2080x1400)->Unit(benchmark::kMillisecond);

}  // namespace
