/*
 * Checks the software rasteriser from the bottom up: exact coverage of polygons, then filled
 * paths, strokes and scaled pixmaps. Most checks read areas or single pixels chosen on an edge, so
 * expected values can be worked out by hand. Pixels are premultiplied RGBA, which is why alpha
 * alone can stand for covered area when the paint is opaque.
 */
#include "gfx/raster.h"

#include <cmath>

#include <gtest/gtest.h>

#include "gfx/coverage.h"

namespace talvoro::gfx {
namespace {

Path rect_path(float x, float y, float w, float h) {
  return Path::polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// Gives the covered area in pixels for opaque paint, a half-covered pixel counting about 0.5.
// Alpha is rounded to 1/255 steps, so callers with partly covered pixels need a tolerance.
float alpha_sum(const Pixmap& pm) {
  float s = 0;
  for (std::size_t i = 3; i < pm.data.size(); i += 4) s += pm.data[i] / 255.0f;
  return s;
}

TEST(CoverageAccumulator, AreaOfAnyPolygonIsExactPerPixel) {
  struct Case {
    const char* name;
    std::vector<PointF> poly;
    float area;
  };
  const Case cases[] = {
      {"pixel square", {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, 1},
      {"half pixel", {{1, 1}, {1.5f, 1}, {1.5f, 2}, {1, 2}}, 0.5f},
      {"triangle across cells", {{0.2f, 0.3f}, {5.7f, 1.1f}, {2.4f, 4.9f}}, 0},
      {"reversed square", {{1, 1}, {1, 3}, {3, 3}, {3, 1}}, 4},
  };
  for (const auto& c : cases) {
    CoverageAccumulator acc(0, 0, 8, 8);
    acc.add_contour(c.poly);
    float sum = 0;
    acc.for_each([&](int, int, float v) { sum += v; });
    float expected = c.area;
    // An area of 0 in the table asks for this calculation. The triangle comes to (-1.49 + 25.29 -
    // 0.26) / 2 = 11.77.
    if (expected == 0) {  // shoelace area of the polygon
      for (std::size_t i = 0; i < c.poly.size(); ++i) {
        auto a = c.poly[i], b = c.poly[(i + 1) % c.poly.size()];
        expected += (a.x * b.y - a.y * b.x) / 2;
      }
      expected = std::fabs(expected);
    }
    // The reversed square must also give +4: the direction of the outline may not turn coverage
    // negative.
    EXPECT_NEAR(sum, expected, 1e-4) << c.name;
  }
}

TEST(CoverageAccumulator, OutlineLeftOfTheBoxStillCoversThePixelsRightOfIt) {
  // The box covers pixels 10 to 13 of one row. The outline ends at 11.5, giving 1, 0.5, 0, 0, and
  // its left edge at -100 still has to count although it lies outside the box.
  CoverageAccumulator acc(10, 0, 4, 1);
  acc.add_contour({{-100, 0}, {11.5f, 0}, {11.5f, 1}, {-100, 1}});
  std::vector<float> got;
  acc.for_each([&](int, int, float v) { got.push_back(v); });
  EXPECT_EQ(got, (std::vector<float>{1, 0.5f, 0, 0}));
}

TEST(FillPath, FullCoverageGivesTheExactColourAndAlphaZeroChangesNothing) {
  Pixmap pm(6, 6);
  // A half-transparent layer lies underneath, so the opaque fill further down proves that none of
  // it shines through.
  fill_path(pm, rect_path(0, 0, 6, 6), Paint::rgb8(10, 20, 30, 0.5f));
  Pixmap before = pm;
  fill_path(pm, rect_path(1, 1, 4, 4), Paint::rgb8(200, 100, 50, 0.0f));
  EXPECT_EQ(pm.data, before.data);
  fill_path(pm, rect_path(1, 1, 4, 4), Paint::rgb8(200, 100, 50));
  const std::uint8_t* inside = pm.pixel(2, 2);
  EXPECT_EQ((std::vector<int>{inside[0], inside[1], inside[2], inside[3]}),
            (std::vector<int>{200, 100, 50, 255}));
  // Half alpha onto transparent: premultiplied.
  const std::uint8_t* outside = pm.pixel(0, 0);
  // 10, 20 and 30 are halved to 5, 10 and 15, and the alpha of 127.5 rounds up to 128.
  EXPECT_EQ((std::vector<int>{outside[0], outside[1], outside[2], outside[3]}),
            (std::vector<int>{5, 10, 15, 128}));
}

TEST(FillPath, EdgesAreAntiAliasedByArea) {
  Pixmap pm(4, 1);
  // Spans x from 0.5 to 2.5: half of pixel 0, all of pixel 1, half of pixel 2 and nothing of pixel
  // 3.
  fill_path(pm, rect_path(0.5f, 0, 2, 1), Paint::rgb8(255, 255, 255));
  EXPECT_EQ(pm.pixel(0, 0)[3], 128);
  EXPECT_EQ(pm.pixel(1, 0)[3], 255);
  EXPECT_EQ(pm.pixel(2, 0)[3], 128);
  EXPECT_EQ(pm.pixel(3, 0)[3], 0);
}

TEST(FillPath, RefusedShapesDrawNothing) {
  Pixmap pm(4, 4);
  Path nan_path = rect_path(0, 0, NAN, 2);
  fill_path(pm, nan_path, Paint{});
  Path one_point;
  one_point.move_to(1, 1);
  fill_path(pm, one_point, Paint{});
  // The mask must match the pixmap in size. A 2 by 2 mask on a 4 by 4 pixmap refuses the whole
  // fill.
  Mask wrong{2, 2, std::vector<std::uint8_t>(4, 255)};
  fill_path(pm, rect_path(0, 0, 4, 4), Paint{}, {}, &wrong);
  EXPECT_EQ(alpha_sum(pm), 0);
}

TEST(FillPath, MaskAndTransformApply) {
  Pixmap pm(8, 8);
  Mask mask{8, 8, std::vector<std::uint8_t>(64, 0)};
  for (int x = 0; x < 8; ++x) mask.data[3 * 8 + x] = 255;  // only row 3
  // Scaling by 2 and moving by 1 turns the square 0..2 into 1..5. The mask stays in pixmap
  // coordinates, so row 3 keeps pixels 1 to 4, an area of 4.
  fill_path(pm, rect_path(0, 0, 2, 2), Paint::rgb8(0, 0, 255), Transform{2, 0, 0, 2, 1, 1}, &mask);
  EXPECT_EQ(pm.pixel(1, 3)[3], 255);
  EXPECT_EQ(pm.pixel(4, 3)[3], 255);
  EXPECT_EQ(pm.pixel(5, 3)[3], 0);
  EXPECT_EQ(pm.pixel(2, 2)[3], 0);  // inside the square, outside the mask
  EXPECT_FLOAT_EQ(alpha_sum(pm), 4);
}

TEST(StrokePath, CapsAndJoinsCoverTheExpectedArea) {
  Path line;
  line.move_to(10, 20);
  line.line_to(50, 20);
  struct Case {
    const char* name;
    LineCap cap;
    float area;
  };
  const float pi = 3.14159265f;
  // The line is 40 long and 6 wide, so butt caps give 240. Round caps add two half discs of radius
  // 3, about 28.3 more.
  const Case cases[] = {{"butt", LineCap::Butt, 40 * 6}, {"round", LineCap::Round, 40 * 6 + pi * 9}};
  for (const auto& c : cases) {
    Pixmap pm(64, 40);
    stroke_path(pm, line, Paint{}, {6, c.cap, LineJoin::Miter, 4});
    EXPECT_NEAR(alpha_sum(pm), c.area, 1.5) << c.name;
  }
}

TEST(StrokePath, MiterLimitFallsBackToBevel) {
  // A right angle has a miter ratio of √2 and keeps its corner; a sharp turn exceeds 4 and is cut.
  auto corner_alpha = [](float tip_x, float limit) {
    Path p;
    p.move_to(10, 40);
    p.line_to(30, 40);
    p.line_to(tip_x, 10);
    Pixmap pm(64, 64);
    stroke_path(pm, p, Paint{}, {8, LineCap::Butt, LineJoin::Miter, limit});
    return pm;
  };
  Pixmap square = corner_alpha(30, 4);
  // Half the width is 4, so the miter reaches (34, 44) and this is its last pixel. A limit of 1.2
  // is below √2, so the bevel cuts it off.
  EXPECT_EQ(square.pixel(33, 43)[3], 255);  // the outer corner square is filled by the miter
  Pixmap beveled = corner_alpha(30, 1.2f);
  EXPECT_EQ(beveled.pixel(33, 43)[3], 0);
}

TEST(StrokePath, ClosedContoursHaveNoSeamAndOverlapsDoNotCancel) {
  Pixmap pm(40, 40);
  stroke_path(pm, rect_path(10, 10, 20, 20), Paint{}, {4, LineCap::Butt, LineJoin::Miter, 4});
  EXPECT_EQ(pm.pixel(10, 10)[3], 255);  // corners, where pieces overlap
  EXPECT_EQ(pm.pixel(8, 8)[3], 255);
  EXPECT_EQ(pm.pixel(20, 20)[3], 0);
  // The stroke reaches 2 to either side of the outline: a 24 by 24 square less a 16 by 16 hole,
  // 320 pixels.
  EXPECT_NEAR(alpha_sum(pm), 24 * 24 - 16 * 16, 1);
}

TEST(DrawPixmap, CompositesWithScaleAndSourceOver) {
  Pixmap src(2, 2);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) {
      std::uint8_t* p = src.pixel(x, y);
      p[0] = 255, p[3] = 255;
    }
  Pixmap dst(10, 10);
  // Two pixels scaled by 3 and moved by 2 cover 2 to 8 on both axes, 36 pixels in all.
  draw_pixmap(dst, src, Transform{3, 0, 0, 3, 2, 2});
  EXPECT_EQ(dst.pixel(4, 4)[0], 255);
  EXPECT_EQ(dst.pixel(4, 4)[3], 255);
  EXPECT_EQ(dst.pixel(1, 1)[3], 0);
  EXPECT_EQ(dst.pixel(9, 9)[3], 0);
  EXPECT_NEAR(alpha_sum(dst), 36, 3);
}

}  // namespace
}  // namespace talvoro::gfx
