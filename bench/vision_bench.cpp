// Pixel vision on one core: classic region finding over a 1920 x 1080 window picture, glyph
// recognition of one 40 x 24 label, template matching of a 32 x 32 icon in a 200 x 200 crop, and
// one detector run of the probe model at 1024 x 1024 on the CPU runtime; and the pixel pass over a
// 1920 x 1080 foreground window: its first reading, a reading after one changed tile (both with
// the scripted OCR engine and no detector), and a first reading with the constant test model.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_fonts.h"
#include "capture/change_tracker.h"
#include "capture/frame_access.h"
#include "capture/shared_capture.h"
#include "cv/pixel_key.h"
#include "cv/regions.h"
#include "cv/template_match.h"
#include "detector/build_session.h"
#include "detector/detect.h"
#include "glyphs/find_glyphs.h"
#include "ocr/ocr_image.h"
#include "onnx/runtime.h"
#include "os/files.h"
#include "os/sim/ocr_stand_in.h"
#include "gfx/painter.h"
#include "vision/pixel_pass.h"

namespace {

using namespace talvoro;
using bench::bench_fonts;

struct Picture {
  std::vector<std::uint8_t> bgra;
  std::size_t width = 0, height = 0;
};

// The painter's opaque RGBA as the BGRA of a window picture.
Picture to_bgra(const gfx::Painter& p) {
  Picture out{p.pixels(), p.width(), p.height()};
  for (std::size_t i = 0; i < out.bgra.size(); i += 4) std::swap(out.bgra[i], out.bgra[i + 2]);
  return out;
}

// A settings dialog of the usual kind: a title bar, a side list, labelled fields, check boxes,
// buttons and a row of toolbar icons.
Picture window_picture() {
  gfx::Painter p(1920, 1080, 1.0f);
  p.fill_rect({0, 0, 1920, 1080}, gfx::rgb(0xf3f3f3));
  p.fill_rect({0, 0, 1920, 32}, gfx::rgb(0xffffff));
  p.draw_text(12, 8, gfx::FontKind::Regular, 12, "Settings - Example Application", gfx::rgb(0x1a1a1a));
  for (int i = 0; i < 12; ++i) {
    p.fill_round_rect({static_cast<float>(12 + i * 36), 44, 28, 28}, 4, gfx::rgb(0xe5e5e5), 255);
    p.fill_circle(static_cast<float>(26 + i * 36), 58, 8, gfx::rgb(0x0067c0));
  }
  p.fill_rect({0, 84, 280, 996}, gfx::rgb(0xebebeb));
  const char* pages[] = {"General", "Display", "Network", "Privacy", "Updates", "Accounts", "About"};
  for (int i = 0; i < 7; ++i)
    p.draw_text(24, static_cast<float>(104 + i * 36), gfx::FontKind::Regular, 13, pages[i],
                gfx::rgb(0x1a1a1a));
  for (int row = 0; row < 14; ++row) {
    const float y = static_cast<float>(110 + row * 60);
    p.draw_text(320, y + 4, gfx::FontKind::Regular, 13, "Option number " + std::to_string(row + 1) + ":",
                gfx::rgb(0x1a1a1a));
    p.fill_rect({520, y, 420, 28}, gfx::rgb(0xffffff));
    p.stroke_round_rect({520, y, 420, 28}, 3, gfx::rgb(0x8a8a8a), 1);
    p.draw_text(528, y + 6, gfx::FontKind::Regular, 12, "value " + std::to_string(row * 37),
                gfx::rgb(0x303030));
    p.fill_rect({980, y + 6, 16, 16}, gfx::rgb(row % 2 ? 0x0067c0 : 0xffffff));
    p.stroke_round_rect({980, y + 6, 16, 16}, 2, gfx::rgb(0x5a5a5a), 1);
    p.draw_text(1006, y + 4, gfx::FontKind::Regular, 13, "Enable this", gfx::rgb(0x1a1a1a));
    p.fill_round_rect({1200, y, 110, 30}, 4, gfx::rgb(0xfbfbfb), 255);
    p.stroke_round_rect({1200, y, 110, 30}, 4, gfx::rgb(0xd0d0d0), 1);
    p.draw_text(1226, y + 7, gfx::FontKind::Regular, 13, "Browse...", gfx::rgb(0x1a1a1a));
  }
  p.fill_round_rect({1600, 1020, 120, 32}, 4, gfx::rgb(0x0067c0), 255);
  p.draw_text(1645, 1028, gfx::FontKind::Bold, 13, "OK", gfx::rgb(0xffffff));
  p.fill_round_rect({1740, 1020, 120, 32}, 4, gfx::rgb(0xfbfbfb), 255);
  p.stroke_round_rect({1740, 1020, 120, 32}, 4, gfx::rgb(0xd0d0d0), 1);
  p.draw_text(1776, 1028, gfx::FontKind::Regular, 13, "Cancel", gfx::rgb(0x1a1a1a));
  return to_bgra(p);
}

void BM_FindRegionsWindow1080p(benchmark::State& state) {
  auto fonts = bench_fonts();
  const Picture pic = window_picture();
  std::size_t found = 0;
  for (auto _ : state) {
    auto regions = cv::find_regions(pic.bgra, pic.width, pic.height, 0, 0, 1.0);
    found = regions ? regions->size() : 0;
    benchmark::DoNotOptimize(regions);
  }
  state.counters["regions"] = static_cast<double>(found);
}
BENCHMARK(BM_FindRegionsWindow1080p)->Unit(benchmark::kMillisecond);

void BM_FindGlyphsLabel40x24(benchmark::State& state) {
  auto fonts = bench_fonts();
  gfx::Painter p(40, 24, 1.0f);
  p.fill_rect({0, 0, 40, 24}, gfx::rgb(0xe1e1e1));
  p.draw_text(8, 3, gfx::FontKind::Regular, 14, "OK", gfx::rgb(0x000000));
  const Picture pic = to_bgra(p);
  if (glyphs::find_glyphs(pic.bgra, 40, 24) != "OK") state.SkipWithError("the label does not read as OK");
  for (auto _ : state) benchmark::DoNotOptimize(glyphs::find_glyphs(pic.bgra, 40, 24));
}
BENCHMARK(BM_FindGlyphsLabel40x24)->Unit(benchmark::kMicrosecond);

void BM_MatchTemplate32In200(benchmark::State& state) {
  auto fonts = bench_fonts();
  const Picture pic = window_picture();
  const cv::Crop crop = cv::crop_pixels(pic.bgra, pic.width, pic.height, 0, 30, 200, 230, 3);
  const cv::Crop icon = cv::crop_pixels(pic.bgra, pic.width, pic.height, 82, 42, 114, 74, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::match_template(crop.bytes, 200, 200, icon.bytes, 32, 32));
  }
}
BENCHMARK(BM_MatchTemplate32In200)->Unit(benchmark::kMicrosecond);

void BM_DetectProbe1024(benchmark::State& state) {
  auto runtime = onnx::runtime_slot().load(os::path_from_utf8(TALVORO_ORT_LIBRARY));
  if (!runtime) {
    state.SkipWithError(runtime.error().text().c_str());
    return;
  }
  auto session = detector::build_detector_session(**runtime, os::path_from_utf8(TALVORO_PROBE_MODEL), false);
  if (!session) {
    state.SkipWithError(session.error().text().c_str());
    return;
  }
  detector::Detector d;
  d.input_name = session->input_names.front();
  d.session = std::move(*session);
  std::vector<std::uint8_t> pixels(1024 * 1024 * 4, 128);
  for (auto _ : state)
    benchmark::DoNotOptimize(detector::detect_elements(d, pixels, 1024, 1024, 0, 0, 1024, false));
}
BENCHMARK(BM_DetectProbe1024)->Unit(benchmark::kMillisecond);

// The dialog's texts as the scripted OCR engine reads them: one line per row of the dialog that
// lies in the picture it is handed, with the picture's own coordinates.
os::OcrReading scripted_lines(const os::sim::OcrCall& call) {
  std::vector<os::RawOcrLine> lines;
  for (int row = 0; row < 14; ++row) {
    const float y = static_cast<float>(110 + row * 60);
    if (y + 20 > static_cast<float>(call.height) || call.width < 400) continue;
    os::RawOcrLine line{"Option number " + std::to_string(row + 1) + ":", {}};
    line.words = {{"Option", 20, y, 50, 16},
                  {"number", 76, y, 56, 16},
                  {std::to_string(row + 1) + ":", 138, y, 24, 16}};
    lines.push_back(std::move(line));
  }
  return lines;
}

struct PixelBench {
  std::shared_ptr<capture::SharedCapture> capture =
      std::make_shared<capture::SharedCapture>(os::clock().now());
  vision::PixelPassTools tools;
  std::unique_ptr<detector::Detector> detector;

  explicit PixelBench(const Picture& pic) {
    os::sim::OcrScript script;
    script.read = scripted_lines;
    os::sim::set_ocr_script(script);
    {
      std::lock_guard lock(capture->frame_lock);
      capture->frame = capture::Frame{pic.bgra, pic.width, pic.height};
    }
    capture::reset_tracker(*capture, pic.width, pic.height);
    static ocr::OcrStore& store = *new ocr::OcrStore([] { return ocr::create_ocr_engines(std::nullopt); });
    tools.ocr = [](const printwin::BgraImage& crop, std::int64_t x, std::int64_t y) {
      return ocr::ocr_image(store, crop.pixels, static_cast<std::uint32_t>(crop.width),
                            static_cast<std::uint32_t>(crop.height), x, y);
    };
    tools.detector = [this] { return detector.get(); };
  }
  ~PixelBench() { os::sim::set_ocr_script(std::nullopt); }

  std::size_t scan(printwin::VisionPass& pass) {
    std::vector<compose::VisionElement> out;
    vision::scan_window_pixels(pass, *capture, std::nullopt, cv::Box{0, 0, 1920, 1080}, tools, out);
    return out.size();
  }
};

void BM_PixelPassFirstReading1080p(benchmark::State& state) {
  auto fonts = bench_fonts();
  PixelBench bench(window_picture());
  std::size_t elements = 0;
  for (auto _ : state) {
    printwin::VisionPass pass = printwin::new_vision_pass(*bench.capture, false);
    elements = bench.scan(pass);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_PixelPassFirstReading1080p)->Unit(benchmark::kMillisecond);

void BM_PixelPassOneChangedTile1080p(benchmark::State& state) {
  auto fonts = bench_fonts();
  PixelBench bench(window_picture());
  printwin::VisionPass pass = printwin::new_vision_pass(*bench.capture, false);
  bench.scan(pass);
  std::size_t rows = 0, cols = 0;
  {
    std::lock_guard lock(bench.capture->tracker_lock);
    rows = bench.capture->tracker.rows;
    cols = bench.capture->tracker.cols;
  }
  // One tile in the middle of the option rows.
  std::vector<std::uint8_t> mask(rows * cols, 0);
  mask[8 * cols + 9] = 1;
  std::size_t elements = 0;
  for (auto _ : state) {
    capture::record_changes(*bench.capture, mask);
    elements = bench.scan(pass);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_PixelPassOneChangedTile1080p)->Unit(benchmark::kMillisecond);

void BM_PixelPassConstantDetector1080p(benchmark::State& state) {
  auto fonts = bench_fonts();
  auto runtime = onnx::runtime_slot().load(os::path_from_utf8(TALVORO_ORT_LIBRARY));
  if (!runtime) {
    state.SkipWithError(runtime.error().text().c_str());
    return;
  }
  auto session =
      detector::build_detector_session(**runtime, os::path_from_utf8(TALVORO_CONSTANT_MODEL), false);
  if (!session) {
    state.SkipWithError(session.error().text().c_str());
    return;
  }
  PixelBench bench(window_picture());
  bench.detector = std::make_unique<detector::Detector>();
  bench.detector->input_name = session->input_names.front();
  bench.detector->session = std::move(*session);
  std::size_t elements = 0;
  for (auto _ : state) {
    printwin::VisionPass pass = printwin::new_vision_pass(*bench.capture, false);
    elements = bench.scan(pass);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_PixelPassConstantDetector1080p)->Unit(benchmark::kMillisecond);

}  // namespace
