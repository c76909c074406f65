#pragma once
// Short labels drawn with a TrueType face into a BGRA picture, the way a control shows a caption:
// anti-aliased text centred on a plain background.

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "painted_picture.h"
#include "test_paths.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace talvoro::testing {

// The build lays Debian's free faces out under Windows font names.
inline std::filesystem::path test_font(const std::string& name) {
  return build_path("fixtures/Fonts") / name;
}

// Draws `text` with its cap height about `cap_px` pixels, centred, colours as 0xRRGGBB.
inline Painted label_picture(const std::string& font_file, const std::string& text, std::size_t w,
                             std::size_t h, float cap_px, std::uint32_t ink, std::uint32_t ground) {
  Painted p(w, h, ground);
  std::ifstream in(test_font(font_file), std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  stbtt_fontinfo font;
  if (bytes.empty() || !stbtt_InitFont(&font, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)))
    return p;
  int x0, y0, x1, y1;
  stbtt_GetCodepointBox(&font, 'H', &x0, &y0, &x1, &y1);
  const float scale = cap_px / static_cast<float>(y1);
  float width = 0;
  for (char c : text) {
    int advance, lsb;
    stbtt_GetCodepointHMetrics(&font, c, &advance, &lsb);
    width += static_cast<float>(advance) * scale;
  }
  float pen = (static_cast<float>(w) - width) / 2;
  const float baseline = (static_cast<float>(h) + cap_px) / 2;
  for (char c : text) {
    int advance, lsb;
    stbtt_GetCodepointHMetrics(&font, c, &advance, &lsb);
    int bx0, by0, bx1, by1;
    const float shift = pen - std::floor(pen);
    stbtt_GetCodepointBitmapBoxSubpixel(&font, c, scale, scale, shift, 0, &bx0, &by0, &bx1, &by1);
    const int gw = bx1 - bx0, gh = by1 - by0;
    std::vector<unsigned char> cover(static_cast<std::size_t>(std::max(0, gw * gh)));
    if (!cover.empty()) {
      stbtt_MakeCodepointBitmapSubpixel(&font, cover.data(), gw, gh, gw, scale, scale, shift, 0, c);
    }
    const int ox = static_cast<int>(std::floor(pen)) + bx0;
    const int oy = static_cast<int>(std::lround(baseline)) + by0;
    for (int y = 0; y < gh; ++y) {
      for (int x = 0; x < gw; ++x) {
        const int a = cover[static_cast<std::size_t>(y * gw + x)];
        if (a == 0) continue;
        auto mix = [&](int shift_bits) {
          const int f = (ink >> shift_bits) & 0xff, b = (ground >> shift_bits) & 0xff;
          return static_cast<std::uint32_t>((f * a + b * (255 - a) + 127) / 255) << shift_bits;
        };
        p.set(ox + x, oy + y, mix(16) | mix(8) | mix(0));
      }
    }
    pen += static_cast<float>(advance) * scale;
  }
  return p;
}

}  // namespace talvoro::testing
