// Overlay costs on the stand-in desktop: one pill frame after a state change (snapshot, picture,
// layered window update), and one highlight of a 400 x 300 rectangle with a label (picture,
// premultiplied copy, frame window) at scale 1.5.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_fonts.h"
#include "os/sim/desktop.h"
#include "overlay/overlay_service.h"
#include "presence/pill_thread.h"
#include "gfx/fonts.h"

namespace {

using namespace talvoro;
using bench::bench_fonts;

void at_scale_one_and_a_half() {
  os::sim::SimScene scene;
  scene.screen.dpi = 144;
  scene.screen.work_area = os::Rect{0, 0, 1920, 1040};
  os::sim::desktop().load(scene);
}

void BM_PillFrameUpdate(benchmark::State& state) {
  auto fonts = bench_fonts();
  at_scale_one_and_a_half();
  presence::Presence record(true);
  auto [hooks, requests] = uia::make_channel<presence::HookRequest>();
  presence::PillLoop loop(record, hooks);
  const char* descriptions[] = {"Клик: «Сохранить»", "Печатает: «отчёт за март»", "Смотрит на экран"};
  int i = 0;
  for (auto _ : state) {
    record.count_call("click", descriptions[i++ % 3], os::WindowHandle{});
    benchmark::DoNotOptimize(loop.frame());
    state.PauseTiming();
    record.end_tool_call(presence::ActivityGuard::Acting);
    while (requests.try_recv()) {
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PillFrameUpdate)->Unit(benchmark::kMicrosecond);

void BM_Highlight400x300(benchmark::State& state) {
  auto fonts = bench_fonts();
  at_scale_one_and_a_half();
  overlay::OverlayLoop loop;
  for (auto _ : state) {
    auto [reply, receiver] = uia::make_reply<bool>();
    loop.handle(overlay::ShowRequest{reply, {{600, 300, 1000, 600}}, std::string("Сохранить"), 30});
    benchmark::DoNotOptimize(receiver.answered());
  }
}
BENCHMARK(BM_Highlight400x300)->Unit(benchmark::kMicrosecond);

}  // namespace
