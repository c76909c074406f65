// The screen map's own work on a desktop of 12 windows and 3,000 elements: turning the walked
// elements into a committed map, the map text, and the change report after one element changed.
// The walk itself is served from memory, so the figures are the portable part per element.

#ifndef _WIN32

#include <benchmark/benchmark.h>

#include <string>

#include "map/change_report.h"
#include "map/map_header.h"
#include "map/scan.h"
#include "map_desktop.h"

namespace {

using namespace talvoro;
using namespace talvoro::map;

using Desktop = bench::MapDesktop;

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
