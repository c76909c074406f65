// Change tracking of one new image at desktop sizes: the sample comparison and the tracker update.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/change_tracker.h"
#include "capture/frame_access.h"
#include "capture/shared_capture.h"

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
