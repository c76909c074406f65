// One frame of the main window at 2080 x 1400 (1040 x 700 at 200 %) on the recording backend: the
// reused pixel buffer, the page drawer, the copy to 0x00RRGGBB and the present; and the frame's
// path alone, without the page drawer.

#include <benchmark/benchmark.h>

#include "bench_fonts.h"
#include "os/sim/desktop.h"
#include "os/sim/ui.h"
#include "ui/loop/frame_copy.h"
#include "ui/loop/handler.h"
#include "ui/window/window_drawers.h"

namespace {

using namespace talvoro;
using bench::bench_fonts;

// The main window on a 200 % screen, its buffer and surface made by a first frame.
struct BigWindow {
  decltype(bench_fonts()) fonts = bench_fonts();
  ui::UiApp app = [] {
    os::sim::reset_ui();
    os::sim::SimScene scene;
    scene.screen.width = 3840;
    scene.screen.height = 2160;
    scene.screen.dpi = 192;
    os::sim::desktop().load(scene);
    return ui::new_ui_app(true);
  }();
  BigWindow() {
    app.pages = ui::window_pages();
    ui::handle_resumed(app);
    ui::draw_window_frame(app, true);
  }
  ~BigWindow() {
    app.tray.reset();
    os::sim::reset_ui();
  }
  void count(benchmark::State& state) const {
    state.counters["width"] = static_cast<double>(app.main_window->buffer->width());
    state.counters["height"] = static_cast<double>(app.main_window->buffer->height());
  }
};

void BM_MainWindowFrame2080x1400(benchmark::State& state) {
  BigWindow w;
  for (auto _ : state) {
    ui::draw_window_frame(w.app, true);
    benchmark::ClobberMemory();
  }
  w.count(state);
}
BENCHMARK(BM_MainWindowFrame2080x1400)->Unit(benchmark::kMillisecond);

// The reused buffer's copy into the surface and the present, as every frame ends.
void BM_MainWindowFramePath2080x1400(benchmark::State& state) {
  BigWindow w;
  ui::UiWindow& win = *w.app.main_window;
  const std::size_t pixels = std::size_t{win.surface->width()} * win.surface->height();
  for (auto _ : state) {
    ui::copy_rgba_to_xrgb(win.buffer->pixels().data(), win.surface->pixels(), pixels);
    (void)win.surface->present();
    benchmark::ClobberMemory();
  }
  w.count(state);
}
BENCHMARK(BM_MainWindowFramePath2080x1400)->Unit(benchmark::kMillisecond);

}  // namespace
