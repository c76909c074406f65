// The screen map's own work on a desktop of 12 windows and 3,000 elements: turning the walked
// elements into a committed map, the map text, and the change report after one element changed.
// The walk itself is served from memory, so the figures are the portable part per element.

#ifndef _WIN32

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/utf.h"
#include "map/change_report.h"
#include "map/element_source.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "os/sim/desktop.h"

namespace {

using namespace talvoro;
using namespace talvoro::map;

constexpr int kWindows = 12;
constexpr int kPerWindow = 250;

struct Desktop {
  std::unique_ptr<Engine> engine;
  std::vector<WalkedWindow> walked;
  std::uint64_t change_seq = 0;

  Desktop() {
    os::sim::desktop().reset();
    set_element_source("uia");
    for (int w = 0; w < kWindows; ++w) {
      os::ProcessId pid = 9000 + static_cast<os::ProcessId>(w);
      os::sim::desktop().add_process(
          os::sim::SimProcess{pid, utf8_to_utf16("C:\\Apps\\app" + std::to_string(w) + ".exe")});
      os::sim::SimWindow sw;
      sw.title = utf8_to_utf16("Window " + std::to_string(w) + " - Application");
      sw.class_name = u"AppClass";
      sw.pid = pid;
      sw.rect = {20 * w, 20 * w, 20 * w + 700, 20 * w + 500};
      WindowHandle h = os::sim::desktop().add_window(std::move(sw)).value;
      WalkedWindow ww{h, {}, std::make_shared<const uia::LiveElements>()};
      for (int i = 0; i < kPerWindow; ++i) {
        WalkedElement e;
        bool container = i % 25 == 0;
        e.role = container ? "group" : (i % 3 == 0 ? "button" : (i % 3 == 1 ? "text" : "edit"));
        e.name = container ? "Section " + std::to_string(i / 25) : "Item " + std::to_string(i) + " of window";
        e.read_name = e.name;
        if (e.role == "edit") e.value = "value " + std::to_string(i);
        std::int32_t y = 20 * w + 30 + (i % 25) * 18;
        std::int32_t x = 20 * w + (i / 25) * 60;
        e.rect = {x, y, x + 55, y + 16};
        e.depth = container ? 1 : 2;
        e.container = container;
        e.interactive = e.role != "text" && !container;
        e.runtime_id = std::vector<std::int32_t>{42, w, i};
        e.live_index = static_cast<std::uint64_t>(i);
        ww.elements.push_back(std::move(e));
      }
      walked.push_back(std::move(ww));
    }
    os::sim::desktop().set_foreground(os::WindowHandle(walked.front().hwnd));

    MapPorts p = desktop_map_ports();
    p.is_blocked_app = [](std::string_view) { return false; };
    p.process_elevated = [](WindowHandle) { return false; };
    p.self_elevated = [] { return false; };
    p.current_change_seq = [this] { return change_seq; };
    p.walk_windows = [this](const WalkRequest&) -> WalkAnswer { return walked; };
    p.asleep_pages = [] { return std::unordered_set<WindowHandle>{}; };
    p.ocr_mode = [] { return std::string("auto"); };
    p.ocr_engine_available = [] { return false; };
    p.frame_size = [] { return std::pair<std::uint64_t, std::uint64_t>{1920, 1080}; };
    engine = std::make_unique<Engine>(std::move(p));
  }
};

std::size_t element_count(Engine& e) {
  std::lock_guard lock(e.state_lock);
  return e.state.map.elements->list().size();
}

void BM_MapScanAndCommit(benchmark::State& state) {
  Desktop d;
  for (auto _ : state) scan_screen(*d.engine, true, std::nullopt, false);
  std::size_t n = element_count(*d.engine);
  state.counters["elements"] = static_cast<double>(n);
  state.counters["us_per_element"] =
      benchmark::Counter(static_cast<double>(n) * 1e-6,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MapScanAndCommit)->Unit(benchmark::kMillisecond);

void BM_MapText(benchmark::State& state) {
  Desktop d;
  scan_screen(*d.engine, true, std::nullopt, false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = render_screen_map(*d.engine, "all", std::nullopt, std::nullopt, std::nullopt, 5000);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  std::size_t n = element_count(*d.engine);
  state.counters["bytes_per_element"] = static_cast<double>(bytes) / static_cast<double>(n);
  state.counters["us_per_element"] =
      benchmark::Counter(static_cast<double>(n) * 1e-6,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MapText)->Unit(benchmark::kMillisecond);

void BM_ScanAndChangeReportAfterOneChange(benchmark::State& state) {
  Desktop d;
  scan_screen(*d.engine, true, std::nullopt, false);
  int round = 0;
  for (auto _ : state) {
    std::uint64_t since;
    {
      std::lock_guard lock(d.engine->state_lock);
      since = d.engine->state.map.seq;
    }
    d.walked[3].elements[7].name = "Item changed " + std::to_string(++round);
    ++d.change_seq;
    scan_screen(*d.engine, true, std::nullopt, false);
    auto report = diff_since_seq(*d.engine, since, true, std::nullopt);
    benchmark::DoNotOptimize(report);
  }
  std::size_t n = element_count(*d.engine);
  state.counters["us_per_element"] =
      benchmark::Counter(static_cast<double>(n) * 1e-6,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanAndChangeReportAfterOneChange)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
