// Change tracking of one new image at desktop sizes, and the capture thread's cost per pass.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include "capture/capture_loop.h"
#include "capture/change_tracker.h"
#include "capture/frame_access.h"
#include "capture/shared_capture.h"
#include "os/capture.h"
#include "os/sim/desktop.h"
#include "os/sim/scene.h"

namespace {

using namespace talvoro;

// Two samples of a w x h screen that differ in a window-sized block and in a blinking cursor.
struct SamplePair {
  std::size_t rows, cols;
  std::vector<std::uint8_t> prev, next;
  SamplePair(std::uint64_t w, std::uint64_t h) : rows((h + 7) / 8), cols((w + 7) / 8) {
    prev.resize(rows * cols * 3);
    for (std::size_t i = 0; i < prev.size(); ++i) prev[i] = std::uint8_t(i * 31 % 251);
    next = prev;
    for (std::size_t r = rows / 4; r < rows / 2; ++r) {
      for (std::size_t c = cols / 4; c < cols / 2; ++c) next[(r * cols + c) * 3 + 1] ^= 0x80;
    }
    next[(3 * cols + 5) * 3] ^= 0x80;
  }
};

void BM_TileChangeMask(benchmark::State& state) {
  SamplePair p(state.range(0), state.range(1));
  for (auto _ : state) {
    capture::TileChanges t = capture::tile_change_mask(p.prev, p.next, p.rows, p.cols);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_TileChangeMask)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void BM_RecordChanges(benchmark::State& state) {
  const std::uint64_t w = state.range(0), h = state.range(1);
  SamplePair p(w, h);
  capture::SharedCapture shared(os::clock().now());
  capture::watch_changes(shared, "ocr");
  capture::watch_changes(shared, "vision");
  capture::reset_tracker(shared, w, h);
  const capture::TileChanges t = capture::tile_change_mask(p.prev, p.next, p.rows, p.cols);
  for (auto _ : state) capture::record_changes(shared, t.mask);
}
BENCHMARK(BM_RecordChanges)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// The whole per-image tracking step of the capture thread: sample, compare, record.
void BM_TrackNewImage(benchmark::State& state) {
  const std::uint64_t w = state.range(0), h = state.range(1);
  std::vector<std::uint8_t> a(w * h * 4, 40), b = a;
  for (std::uint64_t y = h / 4; y < h / 2; ++y) {
    for (std::uint64_t x = w / 4; x < w / 2; ++x) b[(y * w + x) * 4 + 2] = 200;
  }
  capture::SharedCapture shared(os::clock().now());
  capture::watch_changes(shared, "ocr");
  capture::reset_tracker(shared, w, h);
  capture::Sample prev = capture::take_sample(a, w, h);
  bool flip = false;
  for (auto _ : state) {
    capture::Sample next = capture::take_sample(flip ? a : b, w, h);
    capture::TileChanges t = capture::tile_change_mask(prev.bytes, next.bytes, next.rows, next.cols);
    capture::record_changes(shared, t.mask);
    prev = std::move(next);
    flip = !flip;
  }
}
BENCHMARK(BM_TrackNewImage)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

}  // namespace

// The capture thread over the stand-in desktop at 60 passes a second: its CPU time per pass and as
// a share of one core, on a still screen (arg 0) and with a window moving every 16 ms (arg 1).
void BM_SimCaptureLoop(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  auto scene = os::sim::parse_scene(R"({"screen": {"width": 1920, "height": 1080}, "windows": [
    {"id": "editor", "rect": [200, 100, 1300, 860], "fill": "#F0F0F0",
     "paint": [{"rect": [0, 0, 1100, 30], "color": "#2B579A"}, {"rect": [40, 80, 600, 96], "color": "#202020"}]},
    {"id": "browser", "rect": [600, 200, 1800, 1000], "fill": "#FFFFFF"},
    {"id": "taskbar", "rect": [0, 1032, 1920, 1080], "fill": "#202020"}]})",
                                    "bench");
  os::sim::desktop().load(std::move(*scene));
  const os::WindowHandle editor = os::sim::desktop().find_window("editor");
  for (auto _ : state) {
    capture::StartedCapture started =
        capture::start_capture(os::make_desktop_frame_source(), [] { return false; });
    capture::SharedCapture& shared = *started.shared;
    // Full rate throughout, as right after an agent action.
    capture::set_capture_rate(shared, 60, 60);
    clockid_t cpu_clock;
    pthread_getcpuclockid(started.thread.native_handle(), &cpu_clock);
    auto cpu_now = [&] {
      timespec ts;
      clock_gettime(cpu_clock, &ts);
      return ts.tv_sec * 1e9 + ts.tv_nsec;
    };
    const std::uint64_t passes_before = shared.frames.load();
    const double cpu_before = cpu_now();
    const auto wall_before = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; ++i) {
      if (moving) {
        os::sim::desktop().set_window_pos(editor, os::kHwndTop, 200 + (i % 50) * 8, 100, 0, 0,
                                          os::swp::kNoSize);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 60));
    }
    const double cpu = cpu_now() - cpu_before;
    const double wall =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall_before).count();
    const double passes = double(shared.frames.load() - passes_before);
    capture::stop_capture(shared);
    started.thread.join();
    state.counters["passes_per_s"] = passes / (wall / 1e9);
    state.counters["cpu_us_per_pass"] = passes ? cpu / passes / 1e3 : 0;
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_SimCaptureLoop)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
