#include "answer/answer_layout.h"

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "overlay/overlay_paint.h"
#include "gfx/fonts.h"

namespace talvoro::answer {
namespace {

class AnswerLayoutTest : public ::testing::Test {
 protected:
  gfx::ScopedFonts fonts_{{}, gfx::load_overlay_fonts(fixture_fonts_folder())};
};

// Drawn in the list markers' blue: blue well above red, as no other text colour has it.
bool has_marker(const gfx::Pixmap& pm) {
  for (std::size_t i = 0; i < pm.data.size(); i += 4) {
    const int r = pm.data[i], b = pm.data[i + 2], a = pm.data[i + 3];
    if (a > 64 && b - r > 0.4 * a) return true;
  }
  return false;
}

bool has_colour(const gfx::Pixmap& pm, int r, int g, int b) {
  for (std::size_t i = 0; i < pm.data.size(); i += 4)
    if (pm.data[i] == r && pm.data[i + 1] == g && pm.data[i + 2] == b && pm.data[i + 3] == 255) return true;
  return false;
}

// The leftmost column holding a pixel of the colour; -1 when none does.
int leftmost(const gfx::Pixmap& pm, int r, int g, int b) {
  int best = -1;
  for (std::uint32_t y = 0; y < pm.height; ++y)
    for (std::uint32_t x = 0; x < pm.width; ++x) {
      const std::uint8_t* p = pm.pixel(x, y);
      if (p[0] == r && p[1] == g && p[2] == b && p[3] == 255 && (best < 0 || int(x) < best)) best = int(x);
    }
  return best;
}

AnswerPicture picture(std::uint32_t w, std::uint32_t h) {
  return AnswerPicture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
}

TEST_F(AnswerLayoutTest, LinesBreakAtBlanksAndLongWordsAreCut) {
  const float size = 14;
  const float word = overlay::overlay_text_width("alpha", size);
  const float both = overlay::overlay_text_width("alpha beta", size);
  struct Case {
    std::string text;
    float width;
    std::vector<std::string> lines;
  } cases[] = {
      {"alpha beta", both, {"alpha beta"}},
      {"alpha beta", both - 1, {"alpha", "beta"}},
      {"", 100, {""}},
      {"M", 1, {"M"}},
      {"  indented", 500, {"  indented"}},
      {"alpha  beta", 500, {"alpha  beta"}},
  };
  for (const Case& c : cases) EXPECT_EQ(measure_answer_text(c.text, false, size, c.width), c.lines) << c.text;
  // A word wider than the width: pieces that each fit, every one as long as it can be.
  const std::string long_word = "abcdefghijklmnopqrstuvwxyz0123456789";
  const float width = word;
  std::vector<std::string> pieces = measure_answer_text(long_word, false, size, width);
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    joined += pieces[i];
    EXPECT_LE(overlay::overlay_text_width(pieces[i], size), width) << pieces[i];
    if (i + 1 < pieces.size()) {
      EXPECT_GT(overlay::overlay_text_width(pieces[i] + pieces[i + 1].substr(0, 1), size), width)
          << pieces[i];
    }
  }
  EXPECT_EQ(joined, long_word);
  // Two-character pieces or nothing: below that a single character stands alone.
  EXPECT_EQ(measure_answer_text("WWW", false, size, overlay::overlay_text_width("W", size)),
            (std::vector<std::string>{"W", "W", "W"}));
}

TEST_F(AnswerLayoutTest, InlineMarksAreReducedToTheirText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"A **word** here", "A word here"},
      {"**whole line**", "whole line"},
      {"****", "****"},
      {"***", "***"},
      {"**a**b**", "ab**"},
      {"__init__ and __x", "init and __x"},
      {"run `make` now, `` twice", "run make now, `` twice"},
      {"see [label](target) and ![alt](file.png)", "see label and alt"},
      {"[no link] (here)", "[no link] (here)"},
      {"[open](", "[open]("},
      {"**[bold link](x)**", "bold link"},
      {"**line\nbreak**", "**line\nbreak**"},
      // Parentheses inside an address pair up, as in Markdown; a backslash escapes one.
      {"[wiki](https://en.wikipedia.org/wiki/Foo_(bar)) end", "wiki end"},
      {"[a](javascript:alert(1))", "a"},
      {"[a](x(y(z))) [b](c)", "a b"},
      {"[a](x\\)) end", "a end"},
      {"[a](x(y) end", "[a](x(y) end"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_markdown(c.in), c.out) << c.in;
}

TEST_F(AnswerLayoutTest, AnEmptyAnswerIsOneBlankLineHigh) {
  for (auto [scale, height] : {std::pair{1.0f, 11u}, {1.5f, 16u}, {2.0f, 22u}, {1.25f, 13u}}) {
    AnswerLayout l = layout_answer_markdown("", {}, 400, scale);
    EXPECT_EQ(l.picture.width, 400u);
    EXPECT_EQ(l.picture.height, height) << scale;
    EXPECT_EQ(l.picture.data, std::vector<std::uint8_t>(l.picture.data.size(), 0));
  }
  EXPECT_EQ(layout_answer_markdown("", {}, 0, 1).picture.width, 1u);
}

TEST_F(AnswerLayoutTest, WhatMakesAHeadingAListItemOrAParagraph) {
  // One heading line: 4 before, 23 for the line, 2 after, 4 at the bottom; one body line: 21 + 4.
  struct Case {
    const char* text;
    std::uint32_t height;
    bool marker;  // a list marker was drawn
  } cases[] = {
      {"# Title", 33, false},     {"###### Title", 33, false}, {"####### Title", 25, false},
      {"#Title", 25, false},      {"- item", 25, true},        {"-item", 25, false},
      {"12) item", 25, true},     {"3. item", 25, true},       {"1234. item", 25, false},
      {"• item", 25, true},       {"+ item", 25, true},        {"   ", 11, false},
      {"```\n# code", 29, false}, {"```\n\n```", 33, false},
  };
  for (const Case& c : cases) {
    AnswerLayout l = layout_answer_markdown(c.text, {}, 400, 1);
    EXPECT_EQ(l.picture.height, c.height) << c.text;
    EXPECT_EQ(has_marker(l.picture), c.marker) << c.text;
  }
  // Six marks or one: the same size.
  EXPECT_EQ(layout_answer_markdown("# Title", {}, 400, 1).picture.data,
            layout_answer_markdown("###### Title", {}, 400, 1).picture.data);
  // A fence never closed makes code of what follows, headings too: a band and the code colour.
  AnswerLayout code = layout_answer_markdown("```\n# not a heading", {}, 400, 1);
  EXPECT_TRUE(has_colour(code.picture, 36, 41, 52));
  EXPECT_TRUE(has_colour(code.picture, 200, 214, 236));
  EXPECT_FALSE(has_colour(code.picture, 255, 255, 255));
}

TEST_F(AnswerLayoutTest, ListLevelsFollowTheIndentation) {
  const int base = leftmost(layout_answer_markdown("- item", {}, 400, 1).picture, 110, 160, 255);
  ASSERT_GE(base, 4);
  struct Case {
    const char* text;
    float scale;
    int shift;
  } cases[] = {
      {" - item", 1, 0},     {"  - item", 1, 16},      {"   - item", 1, 16},
      {"    - item", 1, 32}, {"       - item", 1, 48}, {"          - item", 1, 48},
  };
  for (const Case& c : cases)
    EXPECT_EQ(leftmost(layout_answer_markdown(c.text, {}, 400, c.scale).picture, 110, 160, 255),
              base + c.shift)
        << c.text;
}

TEST_F(AnswerLayoutTest, MarksOnlyChangeWhatIsDrawnAsTheyShould) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {"A **word** here", "A word here"},
      {"__init__", "init"},
      {"see [label](target)", "see label"},
      {"one\r\ntwo\r\n\r\n- three", "one\ntwo\n\n- three"},
      {"a\tb", "a    b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layout_answer_markdown(c.a, {}, 400, 1).picture.data,
              layout_answer_markdown(c.b, {}, 400, 1).picture.data)
        << c.a;
}

TEST_F(AnswerLayoutTest, PicturesAreFittedAndCentred) {
  // One line of text (21) and the gap before a picture (10) put the picture's top at 31.
  struct Case {
    std::uint32_t w, h;
    os::Rect rect;
  } cases[] = {
      {2000, 1000, {0, 31, 400, 231}},
      {100, 1000, {183, 31, 217, 371}},
      {100, 50, {150, 31, 250, 81}},
      {400, 340, {0, 31, 400, 371}},
  };
  for (const Case& c : cases) {
    AnswerLayout l = layout_answer_markdown("text", std::vector<AnswerPicture>{picture(c.w, c.h)}, 400, 1);
    ASSERT_EQ(l.picture_rects.size(), 1u);
    EXPECT_EQ(l.picture_rects[0], c.rect) << c.w << "x" << c.h;
    EXPECT_EQ(l.picture.height, static_cast<std::uint32_t>(c.rect.bottom + 4));
    // The corners are cut round; the middle is the picture.
    const std::uint8_t* corner =
        l.picture.pixel(static_cast<std::uint32_t>(c.rect.left), static_cast<std::uint32_t>(c.rect.top));
    EXPECT_LT(corner[3], 255);
    const std::uint8_t* middle =
        l.picture.pixel(static_cast<std::uint32_t>((c.rect.left + c.rect.right) / 2),
                        static_cast<std::uint32_t>((c.rect.top + c.rect.bottom) / 2));
    EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2], middle[3]}),
              (std::vector<int>{255, 255, 255, 255}));
  }
}

TEST_F(AnswerLayoutTest, AVeryLongAnswerIsCutUnderTheHeightCap) {
  const std::int32_t width = 400;
  const std::int64_t cap = content_height_cap(width);
  EXPECT_EQ(cap, 64 * 1024 * 1024 / (4 * width));
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::vector<AnswerPicture> pictures = {picture(40, 30)};
  AnswerLayout l = layout_answer_markdown(text, pictures, width, 1);
  EXPECT_LE(l.picture.height, cap);
  EXPECT_GE(l.picture.height, cap - 2 * 21 - 4);
  EXPECT_EQ(l.dropped, std::vector<std::size_t>{0});
  EXPECT_EQ(l.picture_rects, std::vector<os::Rect>{os::Rect{}});
  const LayoutCuts cuts = layout_cuts(text, pictures, width, 1);
  EXPECT_EQ(cuts.pictures, std::vector<std::size_t>{0});
  EXPECT_TRUE(cuts.text_cut);
  // About as many lines as the cap holds, each "line N\n".
  EXPECT_GT(cuts.text_chars_shown, std::size_t(cap / 21 - 3) * 9);
  EXPECT_LT(cuts.text_chars_shown, std::size_t(cap / 21) * 11);
  // The last line is the "…" line, drawn as a paragraph of its own.
  AnswerLayout dots = layout_answer_markdown("\u2026", {}, width, 1);
  const std::size_t row = std::size_t{width} * 4;
  const std::size_t last = std::size_t{l.picture.height - 25} * row;
  // (Far down the picture the glyphs' coordinates lose a little float precision.)
  int worst = 0, drawn = 0;
  for (std::size_t i = 0; i < 21 * row; ++i) {
    worst = std::max(worst, std::abs(int(dots.picture.data[i]) - int(l.picture.data[last + i])));
    drawn += dots.picture.data[i] != 0;
  }
  EXPECT_GT(drawn, 10);
  EXPECT_LE(worst, 2);
  // An answer that fits is not cut, and its picture stays.
  std::string fits;
  for (int i = 0; i < 100; ++i) fits += "line\n";
  EXPECT_TRUE(layout_answer_markdown(fits, pictures, width, 1).dropped.empty());
  EXPECT_TRUE(layout_cuts(fits, pictures, width, 1).pictures.empty());
  EXPECT_FALSE(layout_cuts(fits, pictures, width, 1).text_cut);
}

}  // namespace
}  // namespace talvoro::answer
