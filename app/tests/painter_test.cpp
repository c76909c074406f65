#include "gfx/painter.h"

#include <tuple>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "font_fixture.h"

namespace talvoro::gfx {
namespace {

std::vector<int> px(const Painter& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* d = p.pixmap().pixel(x, y);
  return {d[0], d[1], d[2], d[3]};
}

float alpha_sum(const Painter& p) {
  float s = 0;
  for (std::size_t i = 3; i < p.pixels().size(); i += 4) s += p.pixels()[i] / 255.0f;
  return s;
}

TEST(Painter, RgbSwapsRedAndBlue) {
  EXPECT_EQ(rgb(0xE24B4A), 0x4A4BE2u);
  Painter p(4, 4, 1);
  p.fill_rect({0, 0, 4, 4}, 0xFF0000);
  EXPECT_EQ(px(p, 1, 1), (std::vector<int>{0, 0, 255, 255}));
  p.fill_rect({0, 0, 4, 4}, rgb(0xE24B4A));
  EXPECT_EQ(px(p, 2, 2), (std::vector<int>{0xE2, 0x4B, 0x4A, 255}));
}

TEST(Painter, ScaleAndOffsetMapLogicalToDevicePixels) {
  Painter p(20, 20, 2);
  p.set_offset_y(-3);
  p.fill_rect({1, 5, 2, 2}, rgb(0xFFFFFF));  // device x 2..6, y (5 - 3) × 2 = 4..8
  EXPECT_EQ(px(p, 2, 4)[3], 255);
  EXPECT_EQ(px(p, 5, 7)[3], 255);
  EXPECT_EQ(px(p, 6, 8)[3], 0);
  EXPECT_EQ(px(p, 1, 4)[3], 0);
  EXPECT_FLOAT_EQ(alpha_sum(p), 16);
}

// A rectangle on whole device pixels takes a shortcut past the rasterizer; it must paint the very
// pixels the rasterizer would, over what lies below, partly outside the picture too.
TEST(Painter, WholePixelRectanglesPaintWhatTheRasterizerPaints) {
  struct Case {
    float scale;
    float offset;
    Rect r;
  };
  const std::vector<Case> cases = {
      {1, 0, {2, 3, 10, 6}},    {2, -3, {1, 5, 2, 2}},
      {2, 0, {-4, -4, 10, 30}}, {1.5f, 0, {2, 2, 6, 4}},  // device 3..12 x 3..9: whole pixels at 150 % too
      {1, 0, {2.5f, 3, 4, 4}},                            // half a pixel: the rasterizer itself
      {1, 0, {3, 3, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << " " << c.r.x << "," << c.r.y);
    Painter quick(24, 24, c.scale), full(24, 24, c.scale);
    for (Painter* p : {&quick, &full}) {
      p->fill_round_rect({0, 0, 24, 24}, 6, rgb(0x336699), 128);  // something to paint over
      p->set_offset_y(c.offset);
    }
    quick.fill_rect(c.r, rgb(0xE24B4A));
    const float w = std::max(c.r.w, 0.01f), h = std::max(c.r.h, 0.01f);
    full.fill_path(
        Path::polygon({{c.r.x, c.r.y}, {c.r.x + w, c.r.y}, {c.r.x + w, c.r.y + h}, {c.r.x, c.r.y + h}}),
        rgb(0xE24B4A), 255);
    EXPECT_EQ(quick.pixels(), full.pixels());
  }
}

// Tall opaque rounded rectangles are filled in bands: the same pixels as the rasterizer's.
TEST(Painter, TallRoundRectanglesPaintWhatTheRasterizerPaints) {
  struct Case {
    float scale;
    float offset;
    Rect r;
    float radius;
  };
  const std::vector<Case> cases = {
      {2, 0, {10, 12, 120, 90}, 12},  {2, 0, {10.5f, 12.25f, 100, 70.3f}, 11},  // fractional rows
      {1, 0, {3, 3, 50, 80}, 40},     {2, -7.5f, {4, 20, 60, 60}, 10},          // offset
      {1.5f, 0, {2, 2, 40, 60}, 6},   {1, 0, {2.5f, 3, 40, 60}, 8},             // half a pixel wide
      {2, 0, {-8, -8, 200, 200}, 12},  // beyond the picture on every side
      {2, 0, {10, 10, 40, 30}, 12},    // too short for bands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << " " << c.r.x << "," << c.r.y << " r " << c.radius);
    Painter quick(160, 160, c.scale), full(160, 160, c.scale);
    for (Painter* p : {&quick, &full}) {
      p->fill_round_rect({0, 0, 160, 160}, 6, rgb(0x336699), 128);  // something to paint over
      p->set_offset_y(c.offset);
    }
    quick.fill_round_rect(c.r, c.radius, rgb(0xE24B4A), 255);
    full.fill_path(round_rect_path(c.r, c.radius), rgb(0xE24B4A), 255);
    EXPECT_EQ(quick.pixels(), full.pixels());
  }
}

// A rim under a surface inset by one, as a bordered panel draws them, gives the pixels of the
// whole border rectangle under that surface.
TEST(Painter, ARimUnderItsSurfaceLooksLikeTheWholeRectangle) {
  for (const Rect& r : {Rect{10, 12, 120, 90}, Rect{10.5f, 12, 100, 70.25f}, Rect{4, 4, 60, 20}}) {
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    Painter rim(160, 160, 2), whole(160, 160, 2);
    const Rect inner{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    rim.fill_round_rect_rim(r, 12, rgb(0xE2E1DC), 1);
    whole.fill_round_rect(r, 12, rgb(0xE2E1DC), 255);
    for (Painter* p : {&rim, &whole}) p->fill_round_rect(inner, 11, rgb(0xFFFFFF), 255);
    EXPECT_EQ(rim.pixels(), whole.pixels());
  }
}

TEST(Painter, TinyRectanglesAndCirclesStillDraw) {
  Painter p(10, 10, 1);
  p.fill_rect({2, 2, 0, 5}, rgb(0xFFFFFF));  // width raised to 0.01
  EXPECT_NEAR(alpha_sum(p), 5 * 0.01f, 0.03);
  Painter c(10, 10, 1);
  c.fill_circle(5, 5, 0, rgb(0xFFFFFF));  // radius raised to 0.1
  EXPECT_GT(alpha_sum(c), 0);
  EXPECT_LT(alpha_sum(c), 0.05);
}

TEST(Painter, RoundRectRadiusIsClampedToHalfTheSide) {
  // A 10 × 4 rectangle with radius 100 becomes a capsule of radius 2, not a blob.
  Painter p(20, 10, 1);
  p.fill_round_rect({5, 3, 10, 4}, 100, rgb(0xFFFFFF), 255);
  float capsule = 6 * 4 + 3.14159f * 4;
  EXPECT_NEAR(alpha_sum(p), capsule, 0.3);
  EXPECT_EQ(px(p, 10, 4)[3], 255);
  EXPECT_EQ(px(p, 10, 2)[3], 0);
  Painter half(20, 10, 1);
  half.fill_round_rect({5, 3, 10, 4}, 0, rgb(0xFFFFFF), 128);
  EXPECT_EQ(px(half, 5, 3)[3], 128);  // radius 0: sharp corners
}

TEST(Painter, ClipStackIntersectsAndBuildsAWholePixelMask) {
  Painter p(20, 20, 1);
  p.push_clip({2, 2, 10, 10});
  p.push_clip({8, 8, 10, 10});
  ASSERT_EQ(p.clip_stack().size(), 2u);
  EXPECT_FLOAT_EQ(p.clip_stack().back().x, 8);
  EXPECT_FLOAT_EQ(p.clip_stack().back().w, 4);
  p.fill_rect({0, 0, 20, 20}, rgb(0xFFFFFF));
  EXPECT_FLOAT_EQ(alpha_sum(p), 16);
  EXPECT_EQ(px(p, 8, 8)[3], 255);
  EXPECT_EQ(px(p, 7, 8)[3], 0);
  // Back to the outer clip: its mask again, nothing of the inner one left.
  p.pop_clip();
  p.fill_rect({0, 0, 20, 20}, rgb(0x000000));
  EXPECT_EQ(px(p, 2, 2), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(px(p, 11, 11), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(px(p, 1, 2)[3], 0);
  EXPECT_FLOAT_EQ(alpha_sum(p), 100);
  p.pop_clip();
  p.pop_clip();  // on an empty stack: nothing happens
  EXPECT_EQ(p.clip_mask(), nullptr);
}

TEST(Painter, DisjointClipKeepsAOnePixelCorner) {
  Painter p(20, 20, 1);
  p.push_clip({0, 0, 5, 5});
  p.push_clip({10, 10, 5, 5});
  EXPECT_FLOAT_EQ(p.clip_stack().back().w, 0);
  EXPECT_FLOAT_EQ(p.clip_stack().back().h, 0);
  p.fill_rect({0, 0, 20, 20}, rgb(0xFFFFFF));
  EXPECT_FLOAT_EQ(alpha_sum(p), 1);
  EXPECT_EQ(px(p, 10, 10)[3], 255);
}

TEST(Painter, ClipFollowsTheOffsetAtPushTimeOnly) {
  Painter p(20, 20, 1);
  p.set_offset_y(5);
  p.push_clip({0, 0, 20, 4});  // stored at y 5..9
  p.set_offset_y(0);
  p.fill_rect({0, 0, 20, 20}, rgb(0xFFFFFF));
  EXPECT_EQ(px(p, 0, 4)[3], 0);
  EXPECT_EQ(px(p, 0, 5)[3], 255);
  EXPECT_EQ(px(p, 0, 9)[3], 0);
}

TEST(Painter, ArcFromTwoHundredToFiveHundredTwentyDegrees) {
  Painter p(100, 100, 1);
  p.stroke_arc(50, 50, 40, 200, 520, rgb(0xFFFFFF), 255, 4);
  // 320 degrees from the upper left clockwise round to 160°: the gap is 160°..200°, at the left.
  EXPECT_EQ(px(p, 15, 30)[3], 255);  // 210°
  EXPECT_EQ(px(p, 89, 50)[3], 255);  // 0°
  EXPECT_EQ(px(p, 50, 89)[3], 255);  // 90°
  EXPECT_EQ(px(p, 10, 50)[3], 0);    // 180°, in the gap
}

class PainterText : public ::testing::Test {
 protected:
  ScopedFonts fonts_{load_font_set(fixture_fonts_folder()), {}};
};

TEST_F(PainterText, EmptyTextDrawsNothing) {
  Painter p(40, 20, 1);
  EXPECT_EQ(p.draw_text(2, 2, FontKind::Regular, 12, "", rgb(0xFFFFFF)), 0);
  EXPECT_EQ(alpha_sum(p), 0);
}

TEST_F(PainterText, TextOnTransparentGivesCoverageAlphaAndScaledColour) {
  Painter p(60, 30, 1);
  float advance = p.draw_text(2, 2, FontKind::Regular, 20, "H", rgb(0xC86432));
  EXPECT_NEAR(advance, char_advance(FontKind::Regular, U'H', 20), 1e-4);
  bool full = false, partial = false;
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 60; ++x) {
      auto v = px(p, x, y);
      int a = v[3];
      if (a == 0) continue;
      EXPECT_EQ(v[0], a * 0xC8 / 255);
      EXPECT_EQ(v[1], a * 0x64 / 255);
      EXPECT_EQ(v[2], a * 0x32 / 255);
      full |= a == 255;
      partial |= a < 255;
    }
  EXPECT_TRUE(full);
  EXPECT_TRUE(partial);
}

TEST_F(PainterText, ClippedTextWritesOnlyInsideTheClipAndSkipsRowsAboveThePicture) {
  Painter p(60, 30, 1);
  p.push_clip({0, 0, 9, 30});
  p.draw_text(2, -8, FontKind::Regular, 24, "WWW", rgb(0xFFFFFF));
  float inside = 0;
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 60; ++x) {
      // Right of the clip nothing, and rows cut off above the picture do not wrap to its bottom.
      if (x >= 9 || y >= 20) {
        EXPECT_EQ(px(p, x, y)[3], 0) << x << "," << y;
      }
      inside += px(p, x, y)[3];
    }
  EXPECT_GT(inside, 0);
}

TEST_F(PainterText, CharactersNoKindHasAreDrawnFromTheFallbackFacesOnTheSameLine) {
  // Each drawn alone: a character of a fallback face, and one no face has (the missing-glyph box).
  auto drawn = [](std::string_view text) {
    Painter p(60, 40, 1);
    const float advance = p.draw_text(4, 4, FontKind::Regular, 24, text, rgb(0xFFFFFF));
    std::int32_t top = 40, bottom = -1;
    std::vector<std::uint8_t> alpha;
    for (std::uint32_t y = 0; y < 40; ++y)
      for (std::uint32_t x = 0; x < 60; ++x) {
        alpha.push_back(static_cast<std::uint8_t>(px(p, x, y)[3]));
        if (alpha.back() > 0)
          top = std::min<std::int32_t>(top, y), bottom = std::max<std::int32_t>(bottom, y);
      }
    return std::tuple{advance, top, bottom, alpha};
  };
  const auto [ascent, descent] = font_metrics(FontKind::Regular, 24);
  const auto box = drawn("\U0010FFFD");
  for (const char* text : {"\u6F22", "\uD55C", "\U0001F600"}) {
    const auto [advance, top, bottom, alpha] = drawn(text);
    std::size_t at = 0;
    const char32_t c = next_code_point(text, at);
    EXPECT_NEAR(advance, char_advance(face_for_char(FontKind::Regular, c), c, 24), 1e-4) << text;
    EXPECT_NE(alpha, std::get<3>(box)) << text << " is not the missing-glyph box";
    // On the line of the text around it: within its line box, give or take a pixel.
    EXPECT_GE(top, 4 - 1) << text;
    EXPECT_LE(bottom, 4 + static_cast<std::int32_t>(ascent + descent) + 1) << text;
  }
  // A variation selector or a joiner draws nothing and takes no room.
  EXPECT_EQ(std::get<0>(drawn("\uFE0F\u200D")), 0);
  EXPECT_EQ(std::get<1>(drawn("\uFE0F\u200D")), 40);
}

TEST_F(PainterText, WhiteSpaceIsRoomAndControlCharactersAreNothing) {
  const float space = char_advance(FontKind::Regular, U' ', 24);
  struct Case {
    const char* text;
    float advance;
  } cases[] = {
      {"\u3000", 24},  // an em, from the CJK face that has it
      {"\t", space},   // no face has a tab: a space
      {"\v", space},
      {"\f", space},
      {"\n", space},
      {"\u2028", char_advance(face_for_char(FontKind::Regular, U'\u2028'), U'\u2028', 24)},
      {"\u2009", char_advance(face_for_char(FontKind::Regular, U'\u2009'), U'\u2009', 24)},
      {"\x01\x1B\x7F\u009F", 0},
  };
  for (const Case& c : cases) {
    Painter p(80, 40, 1);
    EXPECT_NEAR(p.draw_text(4, 4, FontKind::Regular, 24, c.text, rgb(0xFFFFFF)), c.advance, 1e-3) << c.text;
    EXPECT_EQ(alpha_sum(p), 0) << "no missing-glyph box for U+" << std::hex
                               << static_cast<int>(static_cast<unsigned char>(c.text[0]));
  }
  EXPECT_GT(char_advance(face_for_char(FontKind::Regular, U'\u2009'), U'\u2009', 24), 0);
}

TEST_F(PainterText, AHebrewWordIsDrawnRightToLeft) {
  // "שלום" reads right to left: drawn as its letters from the last to the first, left to right.
  Painter word(120, 40, 1);
  word.draw_text(4, 4, FontKind::Regular, 24, "שלום", rgb(0xFFFFFF));
  Painter letters(120, 40, 1);
  float x = 4;
  for (const char* letter : {"ם", "ו", "ל", "ש"})
    x += letters.draw_text(x, 4, FontKind::Regular, 24, letter, rgb(0xFFFFFF));
  EXPECT_GT(alpha_sum(word), 0);
  EXPECT_EQ(word.pixmap().data, letters.pixmap().data);
  Painter stored(120, 40, 1);
  x = 4;
  for (const char* letter : {"ש", "ל", "ו", "ם"})
    x += stored.draw_text(x, 4, FontKind::Regular, 24, letter, rgb(0xFFFFFF));
  EXPECT_NE(word.pixmap().data, stored.pixmap().data) << "not in the order stored";
}

}  // namespace
}  // namespace talvoro::gfx
