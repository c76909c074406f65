#include "gfx/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "font_fixture.h"
#include "os/env.h"

namespace talvoro::gfx {
namespace {

using Lines = std::vector<std::string>;

// Without fonts every character advances half the size: at size 10, 5 pixels.
class NoFonts : public ::testing::Test {
 protected:
  ScopedFonts fonts_{{}, {}};
};

TEST_F(NoFonts, DefaultMetrics) {
  EXPECT_FLOAT_EQ(char_advance(FontKind::Regular, U'W', 12), 6);
  EXPECT_FLOAT_EQ(char_advance(FontKind::Icons, U'\uE890', 12), 6);
  auto [ascent, descent] = font_metrics(FontKind::Bold, 12);
  EXPECT_FLOAT_EQ(ascent, 10.8f);
  EXPECT_FLOAT_EQ(descent, 3);
  EXPECT_EQ(face_for_char(FontKind::Mono, U'x'), FontKind::Mono);
}

TEST_F(NoFonts, WrapText) {
  struct Case {
    std::string text;
    float max_width;
    Lines lines;
  };
  const Case cases[] = {
      {"", 100, {""}},
      {"a\n\nb", 100, {"a", "", "b"}},
      {"x\n", 100, {"x", ""}},
      {"  hello world", 100, {"hello world"}},
      {"a  b", 100, {"a  b"}},
      {"aaaa bbbb cc", 35, {"aaaa", "bbbb cc"}},
      {"aaaa bbbb cc", 30, {"aaaa", "bbbb", "cc"}},
      {"abcdefghij", 20, {"abcd", "efgh", "ij"}},
      {"abc defgh ij", 2, {"abc", "defgh", "i", "j"}},
      {"one\ntwo three", 2, {"o", "n", "e", "two", "t", "h", "r", "e", "e"}},
      {"a\r\nb", 100, {"a\r", "b"}},
      {"ёжик в тумане", 30, {"ёжик в", "тумане"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrap_text(10, c.text, c.max_width), c.lines) << c.text << " @ " << c.max_width;
}

TEST_F(NoFonts, Ellipsize) {
  struct Case {
    std::string text;
    float max_width;
    std::string out;
  };
  const Case cases[] = {
      {"hello", 25, "hello"},
      {"hello world", 40, "hello w…"},
      {"hello world", 35, "hello…"},
      {"hello", 9, "…"},
      {"hello", 3, "…"},
      {"", 0, ""},
      {"", -1, "…"},
      {"привет", 20, "при…"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ellipsize(FontKind::Regular, 10, c.text, c.max_width), c.out) << c.text << " @ " << c.max_width;
}

TEST(FirstLine, StopsAtTheFirstLineFeed) {
  EXPECT_EQ(first_line("ab\r\ncd"), "ab");
  EXPECT_EQ(first_line("\nx"), "");
  EXPECT_EQ(first_line("abc"), "abc");
  EXPECT_EQ(first_line("a\rb"), "a\rb");
  EXPECT_EQ(first_line(""), "");
}

TEST(FontFolder, ComesFromWindir) {
  {
    os::ScopedEnvVar windir("WINDIR", fixture_windir());
    EXPECT_EQ(font_folder(), std::filesystem::path(fixture_windir()) / "Fonts");
  }
  os::ScopedEnvVar none("WINDIR", std::nullopt);
  EXPECT_EQ(font_folder(), std::filesystem::path("C:\\Windows") / "Fonts");
}

class FixtureFonts : public ::testing::Test {
 protected:
  ScopedFonts fonts_{load_font_set(fixture_fonts_folder()), load_overlay_fonts(fixture_fonts_folder())};
};

TEST_F(FixtureFonts, KindsLoadTheirFilesWithFallback) {
  const FontSet& fs = font_set();
  ASSERT_TRUE(fs.loaded[0]) << "fixture fonts missing in " << fixture_fonts_folder();
  EXPECT_TRUE(fs.loaded[1]);
  EXPECT_TRUE(fs.loaded[2]);
  EXPECT_FALSE(fs.loaded[3]);  // no icon font among the fixtures
  EXPECT_EQ(fs.face(FontKind::Icons), nullptr);
  // Mono prefers consola.ttf (DejaVu Sans Mono here) over cour.ttf.
  EXPECT_EQ(fs.face(FontKind::Mono)->glyph_index(U'\u2603') != 0, true);
  FontSet only_regular;
  only_regular.loaded[0] = fs.loaded[0];
  EXPECT_EQ(only_regular.face(FontKind::Bold), fs.loaded[0].get());
  EXPECT_EQ(only_regular.face(FontKind::Mono), fs.loaded[0].get());
  EXPECT_EQ(only_regular.face(FontKind::Icons), nullptr);
}

TEST_F(FixtureFonts, MetricsComeFromTheHheaTable) {
  // Liberation Sans: hhea ascender 1854, descender −434, 2048 units per em.
  auto [ascent, descent] = font_metrics(FontKind::Regular, 2048);
  EXPECT_FLOAT_EQ(ascent, 1854);
  EXPECT_FLOAT_EQ(descent, 434);
  EXPECT_NEAR(char_advance(FontKind::Regular, U'i', 2048), 455, 0.01);
  EXPECT_LT(char_advance(FontKind::Regular, U'i', 20), char_advance(FontKind::Regular, U'W', 20));
}

TEST_F(FixtureFonts, MissingCharactersFallBackInKindOrder) {
  struct Case {
    FontKind kind;
    char32_t c;
    FontKind face;
  };
  const Case cases[] = {
      {FontKind::Regular, U'a', FontKind::Regular},
      {FontKind::Bold, U'a', FontKind::Bold},
      {FontKind::Regular, U'\u2603', FontKind::Mono},  // only DejaVu Sans Mono has the snowman
      {FontKind::Icons, U'a', FontKind::Regular},      // no icon face: the first kind that has it
      {FontKind::Icons, U' ', FontKind::Icons},
      {FontKind::Regular, U'\t', FontKind::Regular},          // no face has a tab
      {FontKind::Regular, U'\U0010FFFD', FontKind::Regular},  // nobody has it
      // Then the fallback faces, in their order: emoji and symbols, then Han, Kana and Hangul.
      {FontKind::Regular, U'\U0001F600', static_cast<FontKind>(kFirstFallback)},
      {FontKind::Bold, U'\U0001F680', static_cast<FontKind>(kFirstFallback)},
      {FontKind::Regular, U'\u6F22', static_cast<FontKind>(kFirstFallback + 2)},
      {FontKind::Mono, U'\u304B', static_cast<FontKind>(kFirstFallback + 2)},
      {FontKind::Regular, U'\uD55C', static_cast<FontKind>(kFirstFallback + 2)},
      // White space falls back like any character: the ideographic space from the CJK face.
      {FontKind::Regular, U'\u3000', static_cast<FontKind>(kFirstFallback + 2)},
      // Nirmala UI (FreeSans here: Indic scripts, Hebrew), Leelawadee UI (Loma: Thai), Ebrima
      // (Abyssinica: Ethiopic) and Segoe UI Historic (FreeSerif: Gothic).
      {FontKind::Regular, U'\u0905', static_cast<FontKind>(kFirstFallback + 6)},
      {FontKind::Regular, U'\u05D0', static_cast<FontKind>(kFirstFallback + 6)},
      {FontKind::Regular, U'\u0E01', static_cast<FontKind>(kFirstFallback + 7)},
      {FontKind::Regular, U'\u1200', static_cast<FontKind>(kFirstFallback + 8)},
      {FontKind::Regular, U'\U00010330', static_cast<FontKind>(kFirstFallback + 9)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(face_for_char(c.kind, c.c), c.face)
        << static_cast<int>(c.kind) << " U+" << std::hex << static_cast<std::uint32_t>(c.c);
}

TEST_F(FixtureFonts, GlyphsAreCachedPerSizeQuarterPixel) {
  auto a = cached_glyph(FontKind::Regular, U'g', 12);
  auto b = cached_glyph(FontKind::Regular, U'g', 12.1f);  // rounds to the same quarter pixel
  auto c = cached_glyph(FontKind::Regular, U'g', 12.25f);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  ASSERT_TRUE(a);
  // The descender of "g" reaches below the baseline at the ascent.
  auto [ascent, descent] = font_metrics(FontKind::Regular, 12);
  EXPECT_GT(a->top + a->height, ascent);
  EXPECT_LE(a->top + a->height, ascent + descent + 1);
  EXPECT_EQ(cached_glyph(FontKind::Icons, U'a', 12), nullptr);  // the icon kind has no fallback face
  ScopedFonts none{{}, {}};
  EXPECT_EQ(cached_glyph(FontKind::Regular, U'g', 12), nullptr);
}

TEST_F(FixtureFonts, DrawVisibleLinesDrawsOnlyTheBand) {
  Lines lines(40, "X");
  Painter p(100, 305, 1);  // line 14 (rows 294 to 315) is cut by the picture's bottom
  EXPECT_FLOAT_EQ(draw_visible_lines(p, false, 0, 0, lines, FontKind::Regular, 14), 21 * 40 + 4);
  auto row_has_ink = [&](std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < std::min(y1, p.pixmap().height); ++y)
      for (std::uint32_t x = 0; x < 100; ++x)
        if (p.pixmap().pixel(x, y)[3]) return true;
    return false;
  };
  EXPECT_TRUE(row_has_ink(0, 21));
  EXPECT_TRUE(row_has_ink(14 * 21, 15 * 21));
  const std::uint8_t* ink = nullptr;
  for (std::uint32_t x = 0; x < 100 && !ink; ++x)
    if (p.pixmap().pixel(x, 10)[3] == 255) ink = p.pixmap().pixel(x, 10);
  ASSERT_TRUE(ink);
  EXPECT_EQ(ink[0], 0x1A);
  // Scrolled by ten lines inside a clip: the first visible line is line 10, drawn at the clip top.
  Painter s(100, 300, 1);
  s.push_clip({0, 0, 100, 100});
  s.set_offset_y(-210);
  Lines marked(40, "");
  marked[10] = "X";
  draw_visible_lines(s, true, 0, 0, marked, FontKind::Regular, 14);
  bool top_ink = false;
  for (std::uint32_t x = 0; x < 100; ++x) top_ink |= s.pixmap().pixel(x, 10)[3] != 0;
  EXPECT_TRUE(top_ink);
}

}  // namespace
}  // namespace talvoro::gfx
