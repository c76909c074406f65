// The work of one observed action on a window of 3,000 elements, piece by piece, in process over
// the program's own engine and "uia" worker: the background click itself (not observed, so without
// waits), the rescan after it, the map copy taken before it for the nothing-changed test, that
// test, and the change report. The waits of the observed road are designed pauses and are not in
// these figures; action_mcp_bench.mjs measures the whole call over MCP.

#ifndef _WIN32

#include <benchmark/benchmark.h>

#include <mutex>

#include "act/actions.h"
#include "act/observation.h"
#include "inputs/effect_checks.h"
#include "map/element_snapshot.h"
#include "map/engine_state.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"

namespace {

using namespace talvoro;
using os::sim::add_child;
using os::sim::make_element;

// 2,989 list rows, 10 fields and a button in one window in front.
std::string load_orders() {
  os::sim::desktop().reset();
  os::sim::desktop().add_process(os::sim::SimProcess{4400, u"C:\\Apps\\orders.exe"});
  os::sim::SimWindow w;
  w.title = u"Orders";
  w.class_name = u"OrdersWindow";
  w.rect = {200, 100, 1820, 1000};
  w.pid = 4400;
  os::WindowHandle window = os::sim::desktop().add_window(std::move(w));
  auto root = make_element(50032, "Orders", {200, 100, 1820, 1000});
  auto list = add_child(root, make_element(50008, "Orders", {210, 120, 1210, 990}));
  for (int i = 0; i < 2989; ++i) {
    int top = 130 + (i % 40) * 21;
    auto row = add_child(
        list, make_element(50007, "Order " + std::to_string(100000 + i), {220, top, 1200, top + 20}));
    row->selected = false;
  }
  for (int i = 0; i < 10; ++i) {
    auto edit = add_child(root, make_element(50004, "Field " + std::to_string(i + 1),
                                             {1300, 130 + i * 40, 1800, 160 + i * 40}));
    edit->value_pattern = true;
    edit->value = "value " + std::to_string(i);
  }
  add_child(root, make_element(50000, "Refresh", {1300, 600, 1400, 630}))->invoke_pattern = true;
  os::sim::set_element_tree(window, root);
  os::sim::desktop().set_foreground(window);
  map::Engine& engine = map::engine();
  map::scan_screen(engine, false, std::nullopt, false);
  std::lock_guard lock(engine.state_lock);
  for (const auto& e : engine.state.info->elements)
    if (e.name == "Refresh") return e.id;
  return "";
}

map::LiveElement element_of(const std::string& id) {
  map::Engine& engine = map::engine();
  std::lock_guard lock(engine.state_lock);
  for (const auto& e : engine.state.info->elements)
    if (e.id == id) return e;
  return {};
}

void BM_ActionClickNotObserved(benchmark::State& state) {
  std::string id = load_orders();
  tools::ClickArgs args;
  args.target = id;
  args.observe = false;
  for (auto _ : state) benchmark::DoNotOptimize(act::click_action(map::engine(), args));
}
BENCHMARK(BM_ActionClickNotObserved)->Unit(benchmark::kMicrosecond);

void BM_ActionRescan(benchmark::State& state) {
  load_orders();
  for (auto _ : state) map::scan_screen(map::engine(), false, std::nullopt, false);
}
BENCHMARK(BM_ActionRescan)->Unit(benchmark::kMicrosecond);

void BM_ActionBeforeSnapshot(benchmark::State& state) {
  load_orders();
  map::Engine& engine = map::engine();
  for (auto _ : state) {
    std::lock_guard lock(engine.state_lock);
    benchmark::DoNotOptimize(map::map_comparison_snapshot(engine.state));
  }
}
BENCHMARK(BM_ActionBeforeSnapshot)->Unit(benchmark::kMicrosecond);

void BM_ActionNothingChangedSince(benchmark::State& state) {
  std::string id = load_orders();
  map::Engine& engine = map::engine();
  map::MapComparisonSnapshot before;
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(engine.state_lock);
    before = map::map_comparison_snapshot(engine.state);
    seq = engine.state.info->seq;
  }
  map::LiveElement target = element_of(id);
  for (auto _ : state) benchmark::DoNotOptimize(inputs::nothing_changed_since(engine, seq, target, before));
}
BENCHMARK(BM_ActionNothingChangedSince)->Unit(benchmark::kMicrosecond);

void BM_ActionChangeReport(benchmark::State& state) {
  load_orders();
  map::Engine& engine = map::engine();
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(engine.state_lock);
    seq = engine.state.info->seq;
  }
  for (auto _ : state) benchmark::DoNotOptimize(act::append_observation(engine, "clicked", seq, true));
}
BENCHMARK(BM_ActionChangeReport)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
