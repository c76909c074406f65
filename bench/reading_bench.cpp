// Screenshots and OCR: resampling a 1920 x 1080 screen to 1280 x 720 and encoding it as JPEG at
// quality 70 (our encoder beside libjpeg-turbo's on the same picture, in one run), the whole
// screenshot tool over that screen, Tesseract reading a 1920 x 1080 window of text on the
// stand-in desktop, the stand-in's redrawing of light words as dark marks before Tesseract, and the
// program's own overlays painted out of a 1920 x 1080 picture read with share_overlays on.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/base64.h"
#include "capture/capture_loop.h"
#include "map/engine_state.h"
#include "ocr/ocr_image.h"
#include "ocr/overlay_mask.h"
#include "os/capture.h"
#include "os/env.h"
#include "os/files.h"
#include "os/sim/desktop.h"
#include "os/sim/ocr_stand_in.h"
#include "os/sim/scene.h"
#include "os/sim/text_polarity.h"
#include "read/jpeg_writer.h"
#include "read/lanczos.h"
#include "read/screenshot.h"
#include "gfx/scene_text.h"

namespace {

using namespace talvoro;
using namespace std::chrono_literals;

constexpr int kQuality = 70;

// The build's fixture fonts next to this program, unless WINDIR names a folder.
void use_fixture_fonts() {
  static bool done = [] {
    if (!os::env_var("WINDIR")) {
      if (auto exe = os::exe_path())
        os::set_env_var("WINDIR", os::path_to_utf8(exe->parent_path().parent_path() / "fixtures"));
    }
    gfx::install_scene_text_renderer();
    return true;
  }();
  (void)done;
}

// The stand-in desktop composed as the capture sees it, 4 bytes per pixel.
std::vector<std::uint8_t> compose(std::string_view scene_json) {
  use_fixture_fonts();
  auto scene = os::sim::parse_scene(scene_json, "bench");
  if (!scene) std::abort();
  os::sim::desktop().load(std::move(*scene));
  auto source = os::make_desktop_frame_source();
  auto size = source->open();
  os::AcquireResult r = source->acquire(0ms);
  auto* image = std::get_if<os::AcquireImage>(&r);
  if (!size || !image) std::abort();
  std::vector<std::uint8_t> out(image->bytes, image->bytes + image->pitch * size->height);
  source->release();
  return out;
}

// The demo desktop with a page of text in its browser window, as RGB.
const std::vector<std::uint8_t>& screen_rgb() {
  static const std::vector<std::uint8_t>& rgb = *new std::vector<std::uint8_t>([] {
    std::string demo(os::sim::demo_scene_json());
    // Words over the browser page, so that the picture has edges as real screens do.
    std::string paint = R"("paint": [)";
    for (int i = 0; i < 36; ++i) {
      if (i) paint += ",";
      paint +=
          R"({"rect": [40, )" + std::to_string(120 + 22 * i) + R"(, 1380, )" + std::to_string(142 + 22 * i) +
          R"(], "text": "Example Domain: this domain is for use in illustrative examples in documents )" +
          std::to_string(i) + R"(", "size": 16})";
    }
    paint += "],";
    const std::string anchor = R"("id": "browser", )";
    demo.insert(demo.find(anchor) + anchor.size(), paint);
    std::vector<std::uint8_t> bgra = compose(demo);
    std::vector<std::uint8_t> out(bgra.size() / 4 * 3);
    for (std::size_t i = 0, n = bgra.size() / 4; i < n; ++i) {
      out[i * 3] = bgra[i * 4 + 2];
      out[i * 3 + 1] = bgra[i * 4 + 1];
      out[i * 3 + 2] = bgra[i * 4];
    }
    return out;
  }());
  return rgb;
}

const std::vector<std::uint8_t>& scaled_rgb() {
  static const std::vector<std::uint8_t>& rgb =
      *new std::vector<std::uint8_t>(read::resize_lanczos3(screen_rgb(), 1920, 1080, 1280, 720));
  return rgb;
}

void BM_ScreenshotResampleAndEncode(benchmark::State& state) {
  const std::vector<std::uint8_t>& screen = screen_rgb();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> scaled = read::resize_lanczos3(screen, 1920, 1080, 1280, 720);
    auto jpeg = read::encode_jpeg(scaled, 1280, 720, kQuality);
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotResampleAndEncode)->Unit(benchmark::kMillisecond);

// The whole screenshot tool over that screen: the frame copied, turned into RGB, blocked windows
// painted out, resampled and encoded, and the JPEG in Base64 as the agent receives it.
void BM_ScreenshotTool1920x1080(benchmark::State& state) {
  screen_rgb();  // the scene on the stand-in desktop
  auto capture = std::make_shared<capture::SharedCapture>(os::clock().now());
  capture::CaptureLoop loop(capture, os::make_desktop_frame_source(), [] { return false; });
  loop.run_pass();
  map::Engine engine(map::desktop_map_ports());
  read::ElementLookup none = [](const std::string&) -> tl::expected<map::LiveElement, std::string> {
    return tl::unexpected(std::string("LookupError: no map"));
  };
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto shot = read::screenshot_tool(engine, *capture, none, {{}, {}, {}, 1280, false, kQuality});
    if (!shot) {
      state.SkipWithError(shot.error().c_str());
      break;
    }
    std::string text = base64_encode(shot->jpeg);
    bytes = shot->jpeg.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotTool1920x1080)->Unit(benchmark::kMillisecond);

void BM_Resample1920To1280(benchmark::State& state) {
  const std::vector<std::uint8_t>& screen = screen_rgb();
  for (auto _ : state) benchmark::DoNotOptimize(read::resize_lanczos3(screen, 1920, 1080, 1280, 720));
}
BENCHMARK(BM_Resample1920To1280)->Unit(benchmark::kMillisecond);

void BM_EncodeOurs1280x720(benchmark::State& state) {
  const std::vector<std::uint8_t>& scaled = scaled_rgb();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = read::encode_jpeg(scaled, 1280, 720, kQuality);
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeOurs1280x720)->Unit(benchmark::kMillisecond);

// The same picture, quality and sampling (4:4:4) through libjpeg-turbo.
void BM_EncodeTurboJpeg1280x720(benchmark::State& state) {
  const std::vector<std::uint8_t>& scaled = scaled_rgb();
  tjhandle tj = tjInitCompress();
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* out = nullptr;
    size = 0;
    if (tjCompress2(tj, scaled.data(), 1280, 1280 * 3, 720, TJPF_RGB, &out, &size, TJSAMP_444, kQuality, 0) !=
        0)
      state.SkipWithError("tjCompress2 failed");
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(tj);
  state.counters["jpeg_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeTurboJpeg1280x720)->Unit(benchmark::kMillisecond);

// A maximised window of 40 lines of text, read whole by Tesseract with the Russian and English
// engines, as the scan's first OCR of a foreground window reads it.
void BM_TesseractOcrOf1920x1080Window(benchmark::State& state) {
  std::string scene =
      R"({"screen": {"width": 1920, "height": 1080}, "windows": [{"id": "doc", "title": "Report",
    "rect": [0, 0, 1920, 1080], "paint": [)";
  for (int i = 0; i < 40; ++i) {
    if (i) scene += ",";
    scene += R"({"rect": [40, )" + std::to_string(20 + 26 * i) + R"(, 1880, )" + std::to_string(44 + 26 * i) +
             R"(], "text": "Line )" + std::to_string(i) +
             R"(: quarterly figures are ready for review, отчёт за квартал готов к проверке", "size": 17})";
  }
  scene += "]}]}";
  std::vector<std::uint8_t> bgra = compose(scene);
  os::sim::set_ocr_profile_languages({"ru", "en-US"});
  ocr::OcrStore store([] { return ocr::create_ocr_engines(std::nullopt); });
  store.engines();
  std::size_t lines = 0;
  for (auto _ : state) {
    std::vector<ocr::OcrLine> read = ocr::ocr_image(store, bgra, 1920, 1080, 0, 0);
    lines = read.size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TesseractOcrOf1920x1080Window)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pill (opaque, 340 x 64), a highlight frame around 600 x 300 pixels (a ring with a tinted
// inside) and the answer panel (opaque, 480 x 1032) over a full-screen picture.
void BM_OverlaysPaintedOut1920x1080(benchmark::State& state) {
  auto footprint = [](std::int32_t w, std::int32_t h, auto alpha) {
    auto f = std::make_shared<capture::OverlayFootprint>();
    f->width = w;
    f->height = h;
    f->bgra.resize(std::size_t(w) * h * 4);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint8_t a = alpha(x, y, w, h);
        std::uint8_t* p = &f->bgra[(std::size_t(y) * w + x) * 4];
        p[0] = std::uint8_t(30 * a / 255), p[1] = std::uint8_t(130 * a / 255),
        p[2] = std::uint8_t(245 * a / 255);
        p[3] = a;
      }
    return f;
  };
  auto opaque = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return std::uint8_t{255}; };
  auto ring = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const std::int32_t edge = std::min({x, y, w - 1 - x, h - 1 - y});
    return std::uint8_t(edge < 4 ? 255 : edge < 16 ? 120 : 30);
  };
  const std::vector<read::PlacedOverlay> overlays = {
      {map::MapRect{790, 1000, 1130, 1064}, footprint(340, 64, opaque)},
      {map::MapRect{300, 300, 900, 600}, footprint(600, 300, ring)},
      {map::MapRect{1440, 0, 1920, 1032}, footprint(480, 1032, opaque)},
  };
  std::vector<std::uint8_t> screen(std::size_t{1920} * 1080 * 4);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = std::uint8_t(i * 7 / 5);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> picture = screen;
    state.ResumeTiming();
    benchmark::DoNotOptimize(read::paint_out_overlays(picture, 4, 1920, 1080, 0, 0, overlays));
  }
}
BENCHMARK(BM_OverlaysPaintedOut1920x1080)->Unit(benchmark::kMillisecond);

// The stand-in's step before Tesseract: a 1920 x 1080 picture of a dark editor (panels, a status
// bar, light words) redrawn as dark marks on white.
void BM_DarkTextGray1920x1080(benchmark::State& state) {
  std::string scene =
      R"({"screen": {"width": 1920, "height": 1080}, "windows": [{"id": "code", "title": "Code",
    "rect": [0, 0, 1920, 1080], "fill": "#1E1E1E", "paint": [{"rect": [0, 0, 300, 1058], "color": "#252526"},
    {"rect": [0, 1058, 1920, 1080], "color": "#007ACC"}, {"rect": [10, 1060, 400, 1080], "text": "main  Ln 12",
    "size": 12, "color": "#FFFFFF"})";
  for (int i = 0; i < 40; ++i) {
    const std::string top = std::to_string(20 + 26 * i), bottom = std::to_string(44 + 26 * i);
    scene += R"(, {"rect": [20, )" + top + ", 290, " + bottom + R"(], "text": "file)" + std::to_string(i) +
             R"(.py", "size": 13, "color": "#CCCCCC"})";
    scene += R"(, {"rect": [340, )" + top + ", 1880, " + bottom + R"(], "text": "return the total of line )" +
             std::to_string(i) + R"(", "size": 14, "color": "#D4D4D4"})";
  }
  scene += "]}]}";
  const std::vector<std::uint8_t> bgra = compose(scene);
  std::vector<std::uint8_t> gray(bgra.size() / 4);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const std::uint8_t* p = &bgra[i * 4];
    gray[i] = static_cast<std::uint8_t>((p[2] * 299u + p[1] * 587u + p[0] * 114u + 500u) / 1000u);
  }
  for (auto _ : state) benchmark::DoNotOptimize(os::sim::dark_text_gray(gray, 1920, 1080));
}
BENCHMARK(BM_DarkTextGray1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
