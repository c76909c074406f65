// Pixel vision on one core: classic region finding over a 1920 x 1080 window picture, glyph
// recognition of one 40 x 24 label, template matching of a 32 x 32 icon in a 200 x 200 crop, and
// one detector run of the probe model at 1024 x 1024 on the CPU runtime.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "cv/pixel_key.h"
#include "cv/regions.h"
#include "cv/template_match.h"
#include "detector/build_session.h"
#include "detector/detect.h"
#include "glyphs/find_glyphs.h"
#include "onnx/runtime.h"
#include "os/env.h"
#include "os/files.h"
#include "ui/gfx/painter.h"

namespace {

using namespace talvoro;

std::unique_ptr<gfx::ScopedFonts> bench_fonts() {
  std::filesystem::path folder = gfx::font_folder();
  if (!os::env_var("WINDIR")) {
    if (auto exe = os::exe_path()) folder = exe->parent_path().parent_path() / "fixtures" / "Fonts";
  }
  return std::make_unique<gfx::ScopedFonts>(gfx::load_font_set(folder), gfx::load_overlay_fonts(folder));
}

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

}  // namespace
