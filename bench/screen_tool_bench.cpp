// The `screen` tool in process over the program's own engine: the demo desktop, and a window of
// 3,000 elements (a long list and a form). The map is fresh after the first call, so this is the
// cost of a read without a rescan; the end-to-end figures over MCP come from screen_mcp_bench.mjs.

#ifndef _WIN32

#include <benchmark/benchmark.h>

#include "map/engine_state.h"
#include "os/sim/desktop.h"
#include "os/sim/scene.h"
#include "os/sim/uia_tree.h"
#include "tools/screen_tool.h"

namespace {

using namespace talvoro;
using os::sim::add_child;
using os::sim::make_element;

void load_demo() {
  auto scene = os::sim::parse_scene(os::sim::demo_scene_json(), "demo");
  os::sim::desktop().load(std::move(*scene));
}

// 2,000 list rows and a form of 250 rows of label, field and button, under a few containers.
void load_big() {
  os::sim::desktop().reset();
  os::sim::desktop().add_process(os::sim::SimProcess{4400, u"C:\\Apps\\orders.exe"});
  os::sim::SimWindow w;
  w.title = u"Orders";
  w.class_name = u"OrdersWindow";
  w.rect = {0, 0, 1900, 1040};
  w.pid = 4400;
  os::WindowHandle window = os::sim::desktop().add_window(std::move(w));
  auto root = make_element(50032, "Orders", {0, 0, 1900, 1040});
  auto list = add_child(root, make_element(50008, "Orders", {0, 0, 900, 1040}));
  for (int i = 0; i < 2000; ++i) {
    int y = i % 1000;
    add_child(list, make_element(50007, "Order " + std::to_string(100000 + i), {0, y, 900, y + 20}));
  }
  auto form = add_child(root, make_element(50033, "Form", {900, 0, 1900, 1040}));
  for (int i = 0; i < 250; ++i) {
    int y = (i * 4) % 1000;
    add_child(form, make_element(50020, "Field " + std::to_string(i), {900, y, 1100, y + 20}));
    auto edit = add_child(form, make_element(50004, "Field " + std::to_string(i), {1110, y, 1500, y + 20}));
    edit->value_pattern = true;
    edit->value = "value " + std::to_string(i);
    auto clear = add_child(form, make_element(50000, "Clear", {1510, y, 1600, y + 20}));
    clear->invoke_pattern = true;
  }
  os::sim::set_element_tree(window, root);
  os::sim::desktop().set_foreground(window);
}

void run_screen(benchmark::State& state, const tools::ScreenArgs& args) {
  map::Engine& engine = map::engine();
  tools::CallOutcome first = tools::handle_screen(engine, args);  // the scan
  if (auto* result = std::get_if<tools::ToolResult>(&first)) {
    state.counters["bytes"] = static_cast<double>(result->content.dump().size());
  }
  for (auto _ : state) benchmark::DoNotOptimize(tools::handle_screen(engine, args));
}

void BM_ScreenDemo(benchmark::State& state) {
  load_demo();
  run_screen(state, {});
}
BENCHMARK(BM_ScreenDemo)->Unit(benchmark::kMicrosecond);

void BM_Screen3000Elements(benchmark::State& state) {
  load_big();
  run_screen(state, {});
}
BENCHMARK(BM_Screen3000Elements)->Unit(benchmark::kMicrosecond);

void BM_Screen3000ElementsAllWindowsRescan(benchmark::State& state) {
  load_big();
  tools::ScreenArgs args;
  args.scope = "all";
  run_screen(state, args);
}
BENCHMARK(BM_Screen3000ElementsAllWindowsRescan)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
