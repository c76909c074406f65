#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphs/find_glyphs.h"
#include "glyphs/glyph_table.h"
#include "glyphs/glyph_templates.h"
#include "label_picture.h"

namespace talvoro::glyphs {
namespace {

using testing::label_picture;
using testing::Painted;

TEST(FindGlyphs, ReadsRenderedLabels) {
  struct Case {
    const char* font;
    std::string text;
    std::size_t w, h;
    float cap;
    std::uint32_t ink, ground;
  } cases[] = {
      {"arial.ttf", "OK", 40, 24, 11, 0x000000, 0xe1e1e1},
      {"arialbd.ttf", "OK", 40, 24, 11, 0xffffff, 0x0078d7},
      {"arial.ttf", "A1", 40, 24, 12, 0x202020, 0xffffff},
      {"cour.ttf", "A1", 48, 28, 13, 0x000000, 0xf0f0f0},
      {"arialbd.ttf", "X", 24, 24, 12, 0xf0f0f0, 0x303030},
      {"consola.ttf", "X", 30, 30, 16, 0x101010, 0xc8c8c8},
      {"arial.ttf", "F12", 48, 24, 11, 0x000000, 0xe1e1e1},
  };
  for (const Case& c : cases) {
    const Painted p = label_picture(c.font, c.text, c.w, c.h, c.cap, c.ink, c.ground);
    p.keep("glyphs " + c.text + " " + c.font);
    EXPECT_EQ(find_glyphs(p.pixels(), p.width, p.height), c.text) << c.font << " " << c.text;
  }
}

// Dark bars on a light picture: each reads as the capital I when it passes the rules.
struct Bar {
  std::int64_t x, y, w, h;  // inner coordinates (the margin is added)
};

std::string read_bars(std::size_t width, std::size_t height, const std::vector<Bar>& bars) {
  const std::size_t g = std::max<std::size_t>(3, std::min(width, height) / 6);
  Painted p(width, height, 0xf0f0f0);
  for (const Bar& b : bars) {
    p.fill(static_cast<std::int64_t>(g) + b.x, static_cast<std::int64_t>(g) + b.y,
           static_cast<std::int64_t>(g) + b.x + b.w, static_cast<std::int64_t>(g) + b.y + b.h, 0x101010);
  }
  return find_glyphs(p.pixels(), p.width, p.height);
}

TEST(FindGlyphs, GlyphRules) {
  struct Case {
    const char* name;
    std::size_t w, h;
    std::vector<Bar> bars;
    std::string want;
  } cases[] = {
      {"17 wide: the margin is raised to 3 and the picture read", 17, 100, {{2, 30, 6, 24}}, "I"},
      {"6 wide: the margin leaves nothing", 6, 100, {{0, 30, 1, 40}}, ""},
      {"120 x 60: margin 10, inner area 100 x 40", 120, 60, {{48, 5, 4, 30}}, "I"},
      {"no ink", 60, 30, {}, ""},
      {"four glyphs", 80, 30, {{10, 4, 2, 16}, {25, 4, 2, 16}, {40, 4, 2, 16}, {55, 4, 2, 16}}, "IIII"},
      {"five glyphs are too many",
       80,
       30,
       {{10, 4, 2, 16}, {20, 4, 2, 16}, {30, 4, 2, 16}, {40, 4, 2, 16}, {50, 4, 2, 16}},
       ""},
      {"heights 10 and 16 are alike enough", 60, 40, {{15, 8, 2, 10}, {35, 5, 2, 16}}, "II"},
      {"heights 10 and 17 are not", 60, 40, {{15, 8, 2, 10}, {35, 5, 2, 17}}, ""},
      {"a blob of 3 pixels is noise", 20, 18, {{8, 4, 1, 3}}, ""},
      {"a blob of 4 pixels can be a glyph", 20, 18, {{7, 4, 1, 1}, {8, 4, 1, 3}}, "1"},
      {"a centroid at 0.85 of the inner width is in the middle", 26, 20, {{16, 4, 3, 12}}, "I"},
      {"one column further it is not", 26, 20, {{17, 4, 3, 12}}, ""},
      {"a glyph too low for the inner height", 40, 40, {{14, 12, 2, 6}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read_bars(c.w, c.h, c.bars), c.want) << c.name;
}

TEST(FindGlyphs, OneUnrecognisedGlyphEmptiesTheLabel) {
  // A ring next to a bar: the bar alone reads, the ring matches no character well enough.
  Painted p(60, 30, 0xf0f0f0);
  p.fill(16, 8, 18, 22, 0x101010);
  EXPECT_EQ(find_glyphs(p.pixels(), p.width, p.height), "I");
  p.fill(30, 8, 44, 22, 0x101010);
  p.fill(32, 10, 42, 20, 0xf0f0f0);
  p.fill(36, 8, 38, 22, 0x101010);
  EXPECT_EQ(find_glyphs(p.pixels(), p.width, p.height), "");
}

TEST(NormalizeGlyph, EmptyAndSingleCellMasks) {
  EXPECT_FALSE(normalize_glyph(std::vector<std::uint8_t>(12, 0), 4, 3).has_value());
  std::vector<std::uint8_t> one(12, 0);
  one[5] = 1;
  const std::optional<GlyphFeatures> f = normalize_glyph(one, 4, 3);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->aspect, 1.0);
  for (float v : f->values) EXPECT_EQ(v, 0.0f);
  // Only cells equal to 1 are ink.
  std::vector<std::uint8_t> twos(12, 2);
  EXPECT_FALSE(normalize_glyph(twos, 4, 3).has_value());
}

TEST(NormalizeGlyph, HasMeanZeroAndLengthOne) {
  std::vector<std::uint8_t> mask(10 * 20, 0);
  for (int y = 2; y < 18; ++y) mask[y * 10 + 4] = mask[y * 10 + 5] = 1;
  const std::optional<GlyphFeatures> f = normalize_glyph(mask, 10, 20);
  ASSERT_TRUE(f.has_value());
  double sum = 0, squares = 0;
  for (float v : f->values) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  EXPECT_NEAR(sum, 0.0, 1e-4);
  EXPECT_NEAR(squares, 1.0, 1e-5);
  EXPECT_EQ(f->aspect, 2.0 / 16.0);
}

TEST(GlyphTemplates, TheTableIsWalkedByItsRecords) {
  const std::span<const std::uint8_t> table(kGlyphTable, kGlyphTableSize);
  const std::vector<GlyphTemplate>& built_in = glyph_templates();
  ASSERT_EQ(built_in.size(), 468u);
  const std::string order = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t i = 0; i < built_in.size(); ++i) EXPECT_EQ(built_in[i].character, order[i % 36]) << i;
  EXPECT_EQ(&glyph_templates(), &built_in);

  // A last record cut short is left out; a table shorter than one record head holds nothing.
  EXPECT_EQ(load_glyph_templates(table.first(table.size() - 1)).size(), 467u);
  EXPECT_TRUE(load_glyph_templates(table.first(4)).empty());
  // A record without ink yields no template, and the walk goes on after it.
  std::vector<std::uint8_t> blank_first = {'Q', 3, 0, 2, 0, 0};
  blank_first.insert(blank_first.end(), table.begin(), table.end());
  const std::vector<GlyphTemplate> shifted = load_glyph_templates(blank_first);
  ASSERT_EQ(shifted.size(), 468u);
  EXPECT_EQ(shifted[0].character, 'A');
}

}  // namespace
}  // namespace talvoro::glyphs
