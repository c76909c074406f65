// Drawing costs: one animated pill frame, and a line of text from a warm glyph cache.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_fonts.h"
#include "presence/pill_drawing.h"
#include "gfx/painter.h"

namespace {

using namespace talvoro;
using bench::bench_fonts;

void BM_PillFrame(benchmark::State& state) {
  auto fonts = bench_fonts();
  float scale = 1.5f;
  double t = 0;
  for (auto _ : state) {
    auto pm =
        presence::draw_pill("busy", "ИИ управляет компьютером", "Клик: «Сохранить»", false, t, scale,
                            static_cast<std::uint32_t>(340 * scale), static_cast<std::uint32_t>(64 * scale));
    benchmark::DoNotOptimize(pm);
    t += 1.0 / 60;
  }
}
BENCHMARK(BM_PillFrame)->Unit(benchmark::kMicrosecond);

void BM_Text200WarmCache(benchmark::State& state) {
  auto fonts = bench_fonts();
  std::string text;
  const char* words[] = {"Настройки ", "screen ", "map ", "активность ", "connection ", "голос "};
  for (int i = 0; text.size() < 400 && i < 1000; ++i) text += words[i % 6];
  // 200 characters.
  std::size_t pos = 0;
  for (int n = 0; n < 200; ++n) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  text.resize(pos);
  gfx::Painter p(1600, 40, 1.5f);
  p.draw_text(4, 4, gfx::FontKind::Regular, 13, text, gfx::rgb(0x1A1A1A));  // warm the cache
  for (auto _ : state) {
    float w = p.draw_text(4, 4, gfx::FontKind::Regular, 13, text, gfx::rgb(0x1A1A1A));
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_Text200WarmCache)->Unit(benchmark::kMicrosecond);

}  // namespace
