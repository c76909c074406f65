// The answer panel's costs at scale 1.5 on a 1920-pixel screen: one redraw of the panel over a long
// answer (what every pass does during the border's pulse and while the user scrolls), and the
// one-time layout of a 20,000-character Markdown answer.

#include <benchmark/benchmark.h>

#include <string>

#include "answer/answer_layout.h"
#include "answer/panel_drawing.h"
#include "answer/picture_source.h"
#include "answer/render_answer.h"
#include "base/utf.h"
#include "bench_fonts.h"
#include "gfx/image_file.h"

namespace {

using namespace talvoro;
using bench::bench_fonts;

constexpr float kScale = 1.5f;
constexpr std::int32_t kScreen = 1920;

// Headings, paragraphs with inline marks, lists and code, to the length asked.
std::string long_answer(std::size_t chars) {
  const std::string block =
      "## Шаг по шагу\n"
      "Откройте **Настройки**, затем раздел `Управление` и найдите [сочетания](keys) клавиш для игры.\n"
      "- Быстрое сохранение: `F5`, загрузка: `F8`\n"
      "  - вложенный пункт с пояснением, который переносится на следующую строку панели\n"
      "1. первый шаг\n"
      "2. второй шаг с длинным текстом, который должен перенестись на следующую строку\n"
      "```\n"
      "save_game(slot=3)\n"
      "```\n\n";
  std::string text;
  while (text.size() < chars * 3 / 2) text += block;  // mostly two-byte letters
  return std::string(utf8_prefix(text, chars));
}

answer::AnswerPanelState long_panel() {
  answer::AnswerPanelState state;
  state.scale = kScale;
  state.hold_key_label = "правый Alt";
  state.age_label = "только что";
  const std::vector<answer::AnswerPicture> pictures = {answer::sample_answer_picture()};
  answer::AnswerLayout layout = answer::layout_answer_markdown(
      long_answer(6000), pictures, answer::answer_layout_width(kScale, kScreen), kScale);
  answer::set_panel_geometry(state, kScreen, static_cast<std::int32_t>(layout.picture.height), 1040);
  answer::AnswerContent content;
  content.title = "Как сохранить игру";
  content.pictures = pictures;
  content.content_image = std::move(layout.picture);
  content.picture_rects = std::move(layout.picture_rects);
  state.content = std::move(content);
  state.scroll = 400;
  return state;
}

// Arg 0: a first draw (the frame and header drawn too); arg 1: a redraw while the user scrolls with
// the mouse grabbed, which starts from the kept frame and header.
void BM_DrawAnswerPanelLong(benchmark::State& bench) {
  auto fonts = bench_fonts();
  answer::AnswerPanelState state = long_panel();
  const bool redraw = bench.range(0) != 0;
  state.grabbing = redraw;
  const os::SteadyTime now = os::SteadyTime{} + std::chrono::hours(1);
  answer::PanelChrome chrome;
  if (redraw) (void)answer::draw_answer_panel(state, now, &chrome);
  for (auto _ : bench) {
    if (redraw) state.scroll = state.scroll == 400 ? 470 : 400;
    benchmark::DoNotOptimize(answer::draw_answer_panel(state, now, redraw ? &chrome : nullptr));
  }
  bench.SetLabel(std::to_string(state.panel_width) + "x" + std::to_string(state.panel_height) +
                 (redraw ? " redraw while grabbing" : " first draw"));
}
BENCHMARK(BM_DrawAnswerPanelLong)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LayoutAnswerMarkdown20k(benchmark::State& bench) {
  auto fonts = bench_fonts();
  const std::string text = long_answer(20000);
  const std::int32_t width = answer::answer_layout_width(kScale, kScreen);
  std::uint32_t height = 0;
  for (auto _ : bench) {
    answer::AnswerLayout layout = answer::layout_answer_markdown(text, {}, width, kScale);
    height = layout.picture.height;
    benchmark::DoNotOptimize(layout);
  }
  bench.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}
BENCHMARK(BM_LayoutAnswerMarkdown20k)->Unit(benchmark::kMillisecond);

// One 8000 x 8000 PNG file's bytes to the picture the panel gets (2560 x 2560): decoding and the
// fit, opaque (arg 0) and with transparency, whose colours are weighed by alpha first (arg 1).
void BM_DecodeAndFitLargePicture(benchmark::State& bench) {
  constexpr std::uint32_t kSide = 8000;
  std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * kSide + x) * 4];
      p[0] = static_cast<std::uint8_t>(x >> 5);
      p[1] = static_cast<std::uint8_t>(y >> 5);
      p[2] = 90;
      p[3] = bench.range(0) != 0 && x > kSide / 2 ? 160 : 255;
    }
  const std::string png = *gfx::encode_png(rgba, kSide, kSide, 4);
  rgba = {};
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  for (auto _ : bench) benchmark::DoNotOptimize(answer::decode_answer_picture(bytes));
  bench.SetLabel(std::to_string(png.size() / 1024) + " KiB file" +
                 (bench.range(0) ? ", with transparency" : ""));
}
BENCHMARK(BM_DecodeAndFitLargePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
