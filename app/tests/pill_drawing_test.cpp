/*
 * Draws the on-screen pill into pixel buffers and checks the bytes, along with the colour, hint
 * and emphasis rules the picture depends on. Every test runs on a fixture that swaps in overlay
 * fonts from a fixture folder, which keeps text measuring and drawing on the same faces. State,
 * caption, detail, hover, time, scale and size are all passed in as arguments, so nothing here
 * waits on a clock or opens a window.
 */
#include "presence/pill_drawing.h"

#include <numbers>

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "i18n/tr.h"
#include "gfx/fonts.h"

namespace talvoro::presence {
namespace {

class Pill : public ::testing::Test {
 protected:
  // Held as a member so the font override is in place before a test body starts and lasts until it
  // ends.
  gfx::ScopedFonts fonts_{{}, gfx::load_overlay_fonts(fixture_fonts_folder())};

  // Widens the four bytes to int, because gtest would print uint8_t values as characters. The
  // coordinates must lie inside the pixmap.
  static std::vector<int> rgba(const gfx::Pixmap& pm, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pm.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(Pill, StateColoursAndHints) {
  struct Case {
    const char* state;
    overlay::Rgb colour;
    std::string hint, hovered_hint;
  };
  const std::string drag = i18n::tr("перетащите"), stop = i18n::tr("Ctrl+Esc — стоп");
  // The last two rows pin the fallback: an empty or unknown state looks and hints like busy.
  // Hovering swaps the stop shortcut for the drag hint in think and busy, while ask and done keep
  // one hint.
  const Case cases[] = {
      {"ask", {176, 120, 255}, i18n::tr("ответьте в чате ИИ"), i18n::tr("ответьте в чате ИИ")},
      {"stop", {225, 70, 70}, "", ""},
      {"error", {225, 70, 70}, "", ""},
      {"done", {80, 190, 120}, i18n::tr("откройте чат ИИ"), i18n::tr("откройте чат ИИ")},
      {"sent", {80, 190, 120}, "", ""},
      {"think", {240, 170, 30}, stop, drag},
      {"listen", {255, 92, 120}, "", ""},
      {"transcribe", {46, 160, 255}, "", ""},
      {"busy", {46, 160, 255}, stop, drag},
      {"", {46, 160, 255}, stop, drag},
      {"anything", {46, 160, 255}, stop, drag},
  };
  for (const auto& c : cases) {
    auto col = pill_state_colour(c.state);
    EXPECT_EQ((std::vector<int>{col.r, col.g, col.b}), (std::vector<int>{c.colour.r, c.colour.g, c.colour.b}))
        << c.state;
    EXPECT_EQ(pill_hint(c.state, false), c.hint) << c.state;
    EXPECT_EQ(pill_hint(c.state, true), c.hovered_hint) << c.state;
  }
}

// The sign of sin(4t) decides: t = 0 gives 0 and no emphasis, pi/8 gives sin(pi/2) = 1, and 3pi/8
// gives sin(3pi/2) = -1. Other states ignore the time, and hovering emphasises busy even at t = 0.
TEST_F(Pill, AskBlinksWithTheSineOfFourT) {
  EXPECT_FALSE(pill_emphasised("ask", false, 0));
  EXPECT_TRUE(pill_emphasised("ask", false, std::numbers::pi / 8));
  EXPECT_FALSE(pill_emphasised("ask", false, 3 * std::numbers::pi / 8));
  EXPECT_FALSE(pill_emphasised("busy", false, std::numbers::pi / 8));
  EXPECT_TRUE(pill_emphasised("busy", true, 0));
}

TEST_F(Pill, NoPictureForZeroOrOversizedSizes) {
  EXPECT_FALSE(draw_pill("busy", "x", {}, false, 0, 1, 0, 64));
  EXPECT_FALSE(draw_pill("busy", "x", {}, false, 0, 1, 340, 0));
  // At four bytes a pixel this row would take 2147483648 bytes, one more than a signed 32-bit
  // integer can hold.
  EXPECT_FALSE(draw_pill("busy", "x", {}, false, 0, 1, 536870912, 1));
  auto pm = draw_pill("busy", "x", {}, false, 0, 1, 340, 64);
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->width, 340u);
  EXPECT_EQ(pm->height, 64u);
}

TEST_F(Pill, BorderIsFlooredAtScaleOneAndAHalf) {
  // 3 device pixels (4 when hovered) of the blue border above the dark body, at mid width.
  for (bool hovered : {false, true}) {
    auto pm = draw_pill("busy", "", {}, hovered, 0, 1.5f, 510, 96);
    ASSERT_TRUE(pm);
    // Column 255 is the middle of 510, far from the rounded corners. Checking the row just below
    // the border as well makes a border that is too thick fail, not only one that is too thin.
    std::uint32_t border = hovered ? 4 : 3;
    for (std::uint32_t y = 0; y < border; ++y)
      EXPECT_GE(rgba(*pm, 255, y)[2], 149) << hovered << " row " << y;
    EXPECT_LT(rgba(*pm, 255, border)[2], 60) << hovered;
    EXPECT_EQ(rgba(*pm, 255, border)[3], 236);
  }
  // Corner radius 21: the corner pixel and its diagonal neighbours are empty.
  auto pm = draw_pill("busy", "", {}, false, 0, 1.5f, 510, 96);
  EXPECT_EQ(rgba(*pm, 2, 2)[3], 0);
  // This is the mirror image of (2, 2): 509 - 2 = 507 and 95 - 2 = 93.
  EXPECT_EQ(rgba(*pm, 507, 93)[3], 0);
}

TEST_F(Pill, LongCaptionStopsBeforeTheHintOrUsesTheFullWidthWithoutOne) {
  std::string caption(200, 'W');
  // Counts bright pixels in the caption rows 13 to 27, in columns from x0 up to but not including
  // x1. Red above 120 separates the light text from the dark body.
  auto ink_between = [&](const char* state, float x0, float x1) {
    auto pm = draw_pill(state, caption, {}, false, 0, 1, 340, 64);
    int ink = 0;
    for (std::uint32_t y = 13; y < 28; ++y)
      for (auto x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1); ++x)
        ink += rgba(*pm, x, y)[0] > 120;
    return ink;
  };
  float hint = overlay::overlay_text_width(pill_hint("busy", false), 8);
  // The hint is right-aligned with a margin of 14, so this is its first column. The nine columns
  // before it must stay empty in busy, while stop has no hint and its caption runs through them.
  float hint_left = 340 - 14 - hint;
  EXPECT_EQ(ink_between("busy", hint_left - 9, hint_left), 0);
  EXPECT_GT(ink_between("stop", hint_left - 9, hint_left), 0);
}

TEST_F(Pill, AbsentDetailDrawsNothing) {
  auto none = draw_pill("done", "caption", std::nullopt, false, 0, 1, 340, 64);
  auto empty = draw_pill("done", "caption", "", false, 0, 1, 340, 64);
  auto some = draw_pill("done", "caption", "detail", false, 0, 1, 340, 64);
  EXPECT_EQ(none->data, empty->data);
  // The control: without it the equality above would also hold if details were never drawn.
  EXPECT_NE(none->data, some->data);
}

TEST_F(Pill, SampleSheetSizeAndBackground) {
  PillSheet sheet = pill_samples_sheet(1);
  EXPECT_EQ(sheet.width, 360u);
  EXPECT_EQ(sheet.height, 380u);
  const std::uint8_t* corner = &sheet.rgba[0];
  EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}),
            (std::vector<int>{235, 235, 235, 255}));
  for (std::size_t i = 3; i < sheet.rgba.size(); i += 4) ASSERT_EQ(sheet.rgba[i], 255);
  // The sheet does not grow by half as a whole: 340 * 1.5 + 20 = 530 and 320 * 1.5 + 60 = 540, so
  // 20 and 60 pixels stay fixed.
  EXPECT_EQ(pill_samples_sheet(1.5f).width, 530u);
  EXPECT_EQ(pill_samples_sheet(1.5f).height, 540u);
}

}  // namespace
}  // namespace talvoro::presence
