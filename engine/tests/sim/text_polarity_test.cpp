#include "os/sim/text_polarity.h"

#include <gtest/gtest.h>

#include <array>

#include <string>
#include <vector>

namespace talvoro::os::sim {
namespace {

// A grey picture with rectangles painted on a ground.
struct Grey {
  std::uint32_t width, height;
  std::vector<std::uint8_t> px;
  Grey(std::uint32_t w, std::uint32_t h, std::uint8_t ground)
      : width(w), height(h), px(std::size_t{w} * h, ground) {}
  void fill(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2, std::uint8_t v) {
    for (std::uint32_t y = y1; y < y2; ++y)
      for (std::uint32_t x = x1; x < x2; ++x) px[std::size_t{y} * width + x] = v;
  }
  // Three strokes of a letter-like mark, 10 pixels high.
  void mark(std::uint32_t x, std::uint32_t y, std::uint8_t v) {
    fill(x, y, x + 2, y + 10, v);
    fill(x + 5, y, x + 7, y + 10, v);
    fill(x, y + 4, x + 7, y + 6, v);
  }
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return px[std::size_t{y} * width + x]; }
};

// Whatever the ground, marks come out darker than the ground around them, and ground without marks
// comes out light.
TEST(DarkTextGray, MarksComeOutDarkOnALightGround) {
  struct Case {
    const char* what;
    std::uint8_t page;        // the picture's ground
    std::uint8_t panel, ink;  // a panel in the middle and the marks on it
  };
  const Case cases[] = {
      {"dark marks on a light page", 240, 240, 20},
      {"light marks on a dark page", 22, 22, 235},
      {"light marks on a dark button in a light page", 240, 34, 230},
      {"dark marks on a light panel in a dark page", 22, 224, 30},
      {"white marks on a blue button in a darker page", 27, 82, 255},
      {"black marks on a light-blue button in a dark page", 27, 198, 0},
      {"light-grey marks on a dark-grey panel in a darker page", 30, 37, 204},
  };
  for (const Case& c : cases) {
    Grey g(200, 100, c.page);
    g.fill(40, 20, 160, 80, c.panel);
    for (std::uint32_t x = 60; x < 140; x += 12) g.mark(x, 45, c.ink);
    const std::vector<std::uint8_t> out = dark_text_gray(g.px, g.width, g.height);
    const auto value = [&](std::uint32_t x, std::uint32_t y) { return out[std::size_t{y} * g.width + x]; };
    EXPECT_LT(value(60, 45) + 100, value(58, 45)) << c.what << ": a mark against the ground beside it";
    EXPECT_LT(value(96, 50) + 100, value(94, 40)) << c.what;
    EXPECT_GT(value(100, 30), 127) << c.what << ": the panel's ground";
    EXPECT_GT(value(5, 5), 127) << c.what << ": the page without marks";
  }
}

// A crop that lies inside a fill has no ground of another grey around it; marks barely apart from
// their ground are too faint, the inside of a thick stroke is no ground of its own, and the
// outline of an empty button is no mark while a tall letter's stem is.
TEST(DarkTextGray, FillsCutByThePictureThickStrokesAndFrames) {
  Grey g(200, 100, 82);
  g.mark(20, 20, 255);
  g.fill(60, 10, 70, 45, 250);  // a stroke 10 pixels wide
  g.fill(90, 20, 96, 40, 100);  // 18 levels from the ground
  g.fill(30, 50, 36, 95, 255);  // the stem of a large heading's "I"
  g.fill(100, 50, 190, 51, 200);
  g.fill(100, 94, 190, 95, 200);
  g.fill(100, 50, 101, 95, 200);
  g.fill(189, 50, 190, 95, 200);
  const std::vector<std::uint8_t> out = dark_text_gray(g.px, g.width, g.height);
  const auto value = [&](std::uint32_t x, std::uint32_t y) { return out[std::size_t{y} * g.width + x]; };
  EXPECT_EQ(value(2, 2), 255);
  EXPECT_LT(value(20, 25), 100);
  EXPECT_LT(value(65, 30), 100) << "the middle of the thick stroke";
  EXPECT_EQ(value(92, 30), 255) << "a faint mark";
  EXPECT_LT(value(33, 70), 100) << "a tall stem is no frame";
  EXPECT_EQ(value(140, 50), 255) << "the button's outline";
  EXPECT_EQ(value(100, 75), 255) << "the button's outline";
}

// A line of marks is a frame or a rule only when nothing stands on it but at its ends: the bar of
// a large T carries its stem in its middle, and so do the bars of two T's run together ("TT",
// "SETTINGS"), while a button's outline and a rule under a heading are no letters.
TEST(DarkTextGray, BarsOfLettersStayAndFramesAndRulesGo) {
  struct Case {
    const char* what;
    std::uint32_t letters, bar, thick;  // T's side by side, each bar's width and the strokes' thickness
  };
  const Case cases[] = {
      {"a T of 22 pixels", 1, 14, 2}, {"a T at 200 %", 1, 26, 3}, {"a T of 48 pixels", 1, 30, 4},
      {"TT run together", 2, 14, 2},  {"TT at 200 %", 2, 26, 3},  {"TTT of a heading", 3, 30, 4},
  };
  for (const Case& c : cases) {
    Grey g(240, 120, 250);
    for (std::uint32_t k = 0; k < c.letters; ++k) {
      const std::uint32_t x = 20 + k * c.bar;  // the bars touch: one run across
      g.fill(x, 20, x + c.bar, 20 + c.thick, 20);
      const std::uint32_t stem = x + (c.bar - c.thick) / 2;
      g.fill(stem, 20, stem + c.thick, 20 + 2 * c.bar, 20);
    }
    g.fill(20, 110, 220, 112, 30);  // a rule under them
    const std::vector<std::uint8_t> out = dark_text_gray(g.px, g.width, g.height);
    const auto value = [&](std::uint32_t x, std::uint32_t y) { return out[std::size_t{y} * g.width + x]; };
    EXPECT_LT(value(21, 20), 100) << c.what << ": the first bar's end";
    EXPECT_LT(value(20 + c.letters * c.bar - 2, 20), 100) << c.what << ": the last bar's end";
    EXPECT_EQ(value(120, 110), 255) << c.what << ": the rule";
  }
  Grey frame(200, 100, 250);
  frame.fill(20, 20, 180, 22, 40);
  frame.fill(20, 78, 180, 80, 40);
  frame.fill(20, 20, 22, 80, 40);
  frame.fill(178, 20, 180, 80, 40);
  frame.mark(90, 45, 40);
  const std::vector<std::uint8_t> out = dark_text_gray(frame.px, frame.width, frame.height);
  EXPECT_EQ(out[std::size_t{20} * frame.width + 100], 255) << "a button's outline of 2 pixels";
  EXPECT_EQ(out[std::size_t{50} * frame.width + 21], 255) << "its side";
  EXPECT_LT(out[std::size_t{45} * frame.width + 90], 100) << "the word inside";
}

TEST(DarkTextGray, TinyPicturesComeBackAsTheyAre) {
  const std::vector<std::uint8_t> one{7};
  EXPECT_EQ(dark_text_gray(one, 1, 1), one);
}

}  // namespace
}  // namespace talvoro::os::sim
