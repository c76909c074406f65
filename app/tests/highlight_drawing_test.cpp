#include "overlay/highlight_drawing.h"

#include <gtest/gtest.h>

#include "font_fixture.h"
#include "gfx/fonts.h"

namespace talvoro::overlay {
namespace {

class Highlight : public ::testing::Test {
 protected:
  gfx::ScopedFonts fonts_{{}, gfx::load_overlay_fonts(fixture_fonts_folder())};

  static const float* px(const HighlightImage& img, std::uint32_t x, std::uint32_t y) {
    return &img.pixels[(std::size_t{y} * img.width + x) * 4];
  }
};

TEST_F(Highlight, Metrics) {
  struct Case {
    double scale;
    std::int32_t g, p, b, hc, gap, inset;
  };
  const Case cases[] = {{1, 4, 14, 3, 26, 6, 10},
                        {1.5, 6, 21, 4, 39, 9, 15},
                        {2, 8, 28, 6, 52, 12, 20},
                        {0.5, 2, 7, 3, 13, 3, 5}};
  for (const auto& c : cases) {
    auto m = highlight_metrics(c.scale);
    EXPECT_EQ(m.margin, c.g) << c.scale;
    EXPECT_EQ(m.glow_room, c.p) << c.scale;
    EXPECT_EQ(m.line, c.b) << c.scale;
    EXPECT_EQ(m.capsule_h, c.hc) << c.scale;
    EXPECT_EQ(m.gap, c.gap) << c.scale;
    EXPECT_EQ(m.text_inset, c.inset) << c.scale;
  }
  EXPECT_DOUBLE_EQ(highlight_metrics(0.1).blur, 1);
}

TEST_F(Highlight, Geometry) {
  struct Case {
    const char* name;
    std::int32_t left, top, right, bottom;
    std::optional<std::string_view> label;
    std::uint32_t width, height;
    std::int32_t ox, oy;
  };
  const Case cases[] = {
      {"no label", 500, 500, 800, 560, std::nullopt, 336, 96, 482, 482},
      {"label with room above", 500, 500, 800, 560, "Count here", 336, 128, 482, 450},
      {"label at the top of the screen", 500, 30, 800, 90, "Count here", 336, 128, 482, 12},
      {"label wider than the target", 0, 100, 10, 110, "A rather long label for a tiny target", 0, 78, -18,
       50},
      {"degenerate", 10, 10, -30, -30, std::nullopt, 1, 1, -8, -8},
  };
  for (const auto& c : cases) {
    HighlightImage img = draw_highlight(c.left, c.top, c.right, c.bottom, c.label, 1);
    if (c.width) {
      EXPECT_EQ(img.width, c.width) << c.name;
    }
    EXPECT_EQ(img.height, c.height) << c.name;
    EXPECT_EQ(img.origin_x, c.ox) << c.name;
    EXPECT_EQ(img.origin_y, c.oy) << c.name;
    EXPECT_EQ(img.pixels.size(), std::size_t{img.width} * img.height * 4) << c.name;
  }
  // A long label is never cut: it widens the capsule and the image.
  HighlightImage wide = draw_highlight(0, 100, 10, 110, "A rather long label for a tiny target", 1);
  EXPECT_GT(wide.width, 2u * 18 + 10);
}

TEST_F(Highlight, FrameLineTintAndGlow) {
  HighlightImage img = draw_highlight(500, 500, 800, 560, std::nullopt, 1);
  // The line runs 3 pixels inside the contour at x = 14.
  const float* line = px(img, 15, 48);
  EXPECT_NEAR(line[3], 1, 1e-4);
  EXPECT_NEAR(line[0], 255, 1e-3);
  EXPECT_NEAR(line[1], 122, 1e-3);
  EXPECT_NEAR(line[2], 0, 1e-3);
  // Far inside only the tint shows.
  EXPECT_NEAR(px(img, 168, 48)[3], 28.0 / 255, 1e-3);
  // Outside the frame the glow fades with the distance.
  float near_glow = px(img, 12, 48)[3], far_glow = px(img, 2, 48)[3];
  EXPECT_GT(near_glow, far_glow);
  EXPECT_GT(far_glow, 0);
  EXPECT_LT(near_glow, 2.0 / 3);
}

TEST_F(Highlight, LabelCapsuleAndWhiteText) {
  HighlightImage img = draw_highlight(500, 500, 800, 560, "Count here", 1);
  // Capsule from y 14 to 40 above the frame, from x 14; its left end is round.
  EXPECT_NEAR(px(img, 14, 14)[3], 0, 1e-6);
  const float* body = px(img, 16, 27);
  EXPECT_NEAR(body[3], 240.0 / 255, 1e-3);
  bool white = false;
  for (std::uint32_t y = 14; y < 40; ++y)
    for (std::uint32_t x = 24; x < 100; ++x) white |= px(img, x, y)[1] > 250;
  EXPECT_TRUE(white);
}

TEST_F(Highlight, MissingLabelFaceGivesAnEmptyCapsule) {
  gfx::ScopedFonts none{{}, {}};
  HighlightImage img = draw_highlight(500, 500, 800, 560, "Count here", 1);
  EXPECT_EQ(img.height, 128u);
  EXPECT_NEAR(px(img, 24, 27)[3], 240.0 / 255, 1e-3);  // inside the 20-pixel capsule
  EXPECT_LT(px(img, 40, 27)[3], 0.05);                 // right of it: only a faint glow
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) ASSERT_LT(img.pixels[i + 1], 200);
}

TEST_F(Highlight, FlattenOnGrey) {
  HighlightImage img;
  img.width = 2;
  img.height = 1;
  img.pixels = {255, 122, 0, 1, 10, 20, 30, 0.5f};
  EXPECT_EQ(flatten_on_grey(img), (std::vector<std::uint8_t>{255, 122, 0, 255, 69, 74, 79, 255}));
}

}  // namespace
}  // namespace talvoro::overlay
