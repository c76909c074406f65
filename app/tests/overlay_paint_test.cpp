#include "overlay/overlay_paint.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"
#include "base/utf.h"
#include "font_fixture.h"
#include "gfx/fonts.h"
#include "gfx/painter.h"

namespace talvoro::overlay {
namespace {

class OverlayText : public ::testing::Test {
 protected:
  gfx::ScopedFonts fonts_{{}, gfx::load_overlay_fonts(fixture_fonts_folder())};
};

TEST_F(OverlayText, WidthSumsAdvancesIncludingMissingGlyphs) {
  ASSERT_TRUE(gfx::overlay_fonts().regular);
  const auto& face = *gfx::overlay_fonts().regular;
  float f = 20.0f / face.units_per_em();
  EXPECT_EQ(overlay_text_width("", 20), 0);
  EXPECT_NEAR(overlay_text_width("Wi", 20),
              (face.advance_units(face.glyph_index(U'W')) + face.advance_units(face.glyph_index(U'i'))) * f,
              1e-3);
  // No face has U+10FFFD: each counts the missing glyph's advance.
  EXPECT_NEAR(overlay_text_width("\U0010FFFD\U0010FFFD", 20), 2 * face.advance_units(0) * f, 1e-3);
  // The face lacks the snowman, Han and Hangul: each is measured in the fallback face that draws
  // it, at that face's own scale. Joiners and variation selectors take no room.
  const auto& fallback = *gfx::overlay_fonts().fallback;
  for (char32_t c : {U'\u2603', U'\u6F22', U'\uD55C', U'\U0001F600'}) {
    const auto i = fallback.index_for(c);
    ASSERT_TRUE(i) << std::hex << static_cast<std::uint32_t>(c);
    const gfx::FontFace* other = fallback.face(*i);
    std::string one;
    append_utf8(one, c);
    EXPECT_NEAR(overlay_text_width(one, 20),
                other->advance_units(other->glyph_index(c)) * 20.0f / other->units_per_em(), 1e-3);
  }
  EXPECT_FLOAT_EQ(overlay_text_width("\u2764\uFE0F\u200D", 20), overlay_text_width("\u2764", 20));
  gfx::ScopedFonts none{{}, {}};
  EXPECT_EQ(overlay_text_width("abc", 20), 0);
}

TEST_F(OverlayText, BoldIsArialsBoldAndABoldThatResolvedToTheRegularFileMeasuresTheSame) {
  // Without Segoe UI the bold face is arialbd.ttf: bold text is wider.
  const float regular = overlay_text_width("Hello, world", 14);
  {
    ScopedOverlayBold bold(true);
    EXPECT_TRUE(overlay_bold());
    EXPECT_GT(overlay_text_width("Hello, world", 14), regular);
  }
  // A folder with arial.ttf alone: the bold face is that file too.
  testing::TempFolder only_regular;
  std::filesystem::copy_file(fixture_fonts_folder() / "arial.ttf", only_regular.path() / "arial.ttf");
  gfx::ScopedFonts plain{{}, gfx::load_overlay_fonts(only_regular.path())};
  ScopedOverlayBold bold(true);
  EXPECT_FLOAT_EQ(overlay_text_width("Hello, world", 14), regular);
}

TEST_F(OverlayText, BoldSwitchIsRestoredAndPerThread) {
  {
    ScopedOverlayBold bold(true);
    bool other_thread = true;
    std::thread([&] { other_thread = overlay_bold(); }).join();
    EXPECT_FALSE(other_thread);
  }
  EXPECT_FALSE(overlay_bold());
}

TEST_F(OverlayText, EllipsizeCutsWithAnEllipsis) {
  std::string text = "Сохранить изменения в документе";
  float full = overlay_text_width(text, 12);
  EXPECT_EQ(ellipsize_overlay_text(text, 12, full), text);
  EXPECT_EQ(ellipsize_overlay_text(text, 12, 0), "…");
  std::string cut = ellipsize_overlay_text(text, 12, full / 2);
  EXPECT_TRUE(cut.ends_with("…"));
  EXPECT_LE(overlay_text_width(cut, 12), full / 2);
  EXPECT_TRUE(text.starts_with(cut.substr(0, cut.size() - 3)));
}

TEST_F(OverlayText, DrawingWithAlphaZeroChangesNothingAndFullCoverageGivesTheExactColour) {
  gfx::Pixmap pm(120, 120);
  draw_overlay_text(pm, 10, 0, "I", 100, {200, 100, 50}, 0);
  EXPECT_EQ(pm.data, gfx::Pixmap(120, 120).data);
  draw_overlay_text(pm, 10, 0, "I", 100, {200, 100, 50}, 255);
  int full = 0;
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 120; ++x) {
      const std::uint8_t* p = pm.pixel(x, y);
      if (p[3] != 255) continue;
      ++full;
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{200, 100, 50}));
    }
  EXPECT_GT(full, 300);
}

TEST_F(OverlayText, WhiteSpaceIsRoomNotABoxAndControlCharactersAreNothing) {
  const float space = overlay_text_width(" ", 24);
  struct Case {
    const char* text;
    float width;
  } cases[] = {
      {"\u3000", 24},  // the ideographic space, an em wide in the CJK face that has it
      {"\t", space},   // no face has a tab or a line break: a space each
      {"\v", space},  {"\f", space}, {"\n", space}, {"\x01", 0},  // controls take no room
      {"\x1B", 0},    {"\x7F", 0},   {"\u009F", 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(overlay_text_width(c.text, 24), c.width, 1e-3) << c.text;
    gfx::Pixmap pm(80, 40);
    draw_overlay_text(pm, 4, 4, c.text, 24, {255, 255, 255}, 255);
    EXPECT_EQ(pm.data, gfx::Pixmap(80, 40).data) << "nothing drawn for " << c.text;
  }
  // The thin space, the line separator and the next-line control come from the fallback faces
  // that have them, at their widths (Symbola's line separator has none).
  for (const char* blank : {"\u2009", "\u2028", "\u0085"}) {
    EXPECT_GE(overlay_text_width(blank, 24), 0) << blank;
    EXPECT_LT(overlay_text_width(blank, 24), 24) << blank;
    gfx::Pixmap pm(80, 40);
    draw_overlay_text(pm, 4, 4, blank, 24, {255, 255, 255}, 255);
    EXPECT_EQ(pm.data, gfx::Pixmap(80, 40).data) << blank;
  }
}

TEST_F(OverlayText, RightToLeftTextIsDrawnInTheOrderItReads) {
  // Each case beside its letters drawn one by one, left to right, in the order it reads.
  struct Case {
    const char* text;
    std::vector<const char*> drawn;
  } cases[] = {
      {"שלום", {"ם", "ו", "ל", "ש"}},
      {"abc שלום", {"a", "b", "c", " ", "ם", "ו", "ל", "ש"}},
      {"שלום 12", {"1", "2", " ", "ם", "ו", "ל", "ש"}},
      {"(שלום)", {"(", "ם", "ו", "ל", "ש", ")"}},
  };
  for (const Case& c : cases) {
    gfx::Pixmap whole(200, 40), one_by_one(200, 40);
    draw_overlay_text(whole, 4, 4, c.text, 24, {255, 255, 255}, 255);
    float x = 4;
    for (const char* letter : c.drawn) {
      draw_overlay_text(one_by_one, x, 4, letter, 24, {255, 255, 255}, 255);
      x += overlay_text_width(letter, 24);
    }
    EXPECT_EQ(whole.data, one_by_one.data) << c.text;
    EXPECT_NEAR(overlay_text_width(c.text, 24), x - 4, 1e-3) << c.text;
  }
}

TEST_F(OverlayText, TextOutsideThePixmapIsClippedPixelByPixel) {
  gfx::Pixmap pm(30, 12);
  draw_overlay_text(pm, -15, -10, "WWWWWW", 24, {255, 255, 255}, 255);
  draw_overlay_text(pm, 25, 5, "WWWWWW", 24, {255, 255, 255}, 255);
  draw_overlay_text(pm, -1e6f, 1e6f, "W", 24, {255, 255, 255}, 255);
  int inked = 0;
  for (std::size_t i = 3; i < pm.data.size(); i += 4) inked += pm.data[i] != 0;
  EXPECT_GT(inked, 10);
}

TEST(RoundedRectPath, RadiusZeroIsAPlainRectangleAndNonFiniteGivesNone) {
  auto path = rounded_rect_path(2, 3, 12, 8, 0);
  ASSERT_TRUE(path);
  gfx::Pixmap pm(20, 20);
  gfx::fill_path(pm, *path, gfx::Paint::rgb8(255, 255, 255));
  int full = 0, partial = 0;
  for (std::size_t i = 3; i < pm.data.size(); i += 4) {
    full += pm.data[i] == 255;
    partial += pm.data[i] != 0 && pm.data[i] != 255;
  }
  EXPECT_EQ(full, 50);
  EXPECT_EQ(partial, 0);
  EXPECT_FALSE(rounded_rect_path(0, 0, NAN, 5, 1));
  EXPECT_FALSE(rounded_rect_path(0, 0, 5, 5, INFINITY));
}

TEST(RoundedRectPath, RadiusIsNotLimitedToTheSize) {
  // The painter's outline limits a radius of 5 on a 4-pixel-high rectangle to 2; this one does not,
  // so its corner curves overshoot the straight edges and the shape differs.
  gfx::Pixmap overlay_pm(30, 20), painter_pm(30, 20);
  gfx::fill_path(overlay_pm, *rounded_rect_path(5, 8, 25, 12, 5), gfx::Paint::rgb8(255, 255, 255));
  gfx::fill_path(painter_pm, gfx::round_rect_path({5, 8, 20, 4}, 5), gfx::Paint::rgb8(255, 255, 255));
  EXPECT_NE(overlay_pm.data, painter_pm.data);
  auto with_radius_two = rounded_rect_path(5, 8, 25, 12, 2);
  gfx::Pixmap same(30, 20);
  gfx::fill_path(same, *with_radius_two, gfx::Paint::rgb8(255, 255, 255));
  EXPECT_EQ(same.data, painter_pm.data);
}

TEST(LogoMark, BackgroundEyeIrisPupilAndPointer) {
  gfx::Pixmap pm(80, 80);
  draw_logo_mark(pm, 8, 8, 64);
  auto rgba = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pm.pixel(x, y);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(rgba(8, 8)[3], 0);                                              // rounded corner
  EXPECT_EQ(rgba(8 + 32, 8 + 2), (std::vector<int>{15, 27, 42, 255}));      // background
  EXPECT_EQ(rgba(8 + 12, 8 + 32), (std::vector<int>{238, 242, 247, 255}));  // eye white
  EXPECT_EQ(rgba(8 + 24, 8 + 32), (std::vector<int>{63, 184, 174, 255}));   // iris
  EXPECT_EQ(rgba(8 + 31, 8 + 31), (std::vector<int>{15, 27, 42, 255}));     // pupil
  EXPECT_EQ(rgba(8 + 38, 8 + 44), (std::vector<int>{242, 173, 58, 255}));   // pointer
}

}  // namespace
}  // namespace talvoro::overlay
