#include "cv/resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace talvoro::cv {
namespace {

TEST(ResizeFloatImage, AxisCases) {
  const float a = 10, b = 40, c = 100, d = 220;
  struct Case {
    const char* name;
    std::vector<float> row;
    std::size_t to;
    std::vector<float> want;
  } cases[] = {
      {"equal sizes keep the values", {a, b, c}, 3, {a, b, c}},
      {"one pixel grown repeats it", {a}, 5, {a, a, a, a, a}},
      {"2 to 4 repeats each pixel", {a, b}, 4, {a, a, b, b}},
      {"2 to 3 puts the mean between", {a, b}, 3, {a, (a + b) / 2, b}},
      {"4 to 2 averages pairs", {a, b, c, d}, 2, {(a + b) / 2, (c + d) / 2}},
      {"3 to 2 weighs by area", {a, b, c}, 2, {a * 2 / 3 + b / 3, b / 3 + c * 2 / 3}},
  };
  for (const Case& k : cases) {
    // Along x with one row, and along y with one column: both axes follow the same table.
    const std::vector<float> along_x = resize_float_image(k.row, k.row.size(), 1, 1, k.to, 1);
    const std::vector<float> along_y = resize_float_image(k.row, 1, k.row.size(), 1, 1, k.to);
    ASSERT_EQ(along_x.size(), k.want.size()) << k.name;
    for (std::size_t i = 0; i < k.want.size(); ++i) {
      EXPECT_NEAR(along_x[i], k.want[i], 1e-4) << k.name << " x " << i;
      EXPECT_NEAR(along_y[i], k.want[i], 1e-4) << k.name << " y " << i;
    }
  }
}

TEST(ResizeFloatImage, EqualSizesReturnTheSourceExactlyInEveryChannel) {
  std::vector<float> src(7 * 5 * 3);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i) * 1.37f - 20.0f;
  EXPECT_EQ(resize_float_image(src, 7, 5, 3, 7, 5), src);
}

TEST(ResizeFloatImage, ShrinkingOneAxisWhileGrowingTheOtherInterpolatesBoth) {
  // 100 x 50 to 50 x 100: x shrinks, y grows, so the linear path serves both axes and each output
  // column is the mean of two neighbouring source columns.
  std::vector<float> src(100 * 50 * 2);
  for (std::size_t y = 0; y < 50; ++y) {
    for (std::size_t x = 0; x < 100; ++x) {
      src[(y * 100 + x) * 2] = static_cast<float>(x);
      src[(y * 100 + x) * 2 + 1] = static_cast<float>(y);
    }
  }
  const std::vector<float> out = resize_float_image(src, 100, 50, 2, 50, 100);
  ASSERT_EQ(out.size(), 50u * 100u * 2u);
  for (std::size_t y = 0; y < 100; ++y) {
    for (std::size_t x = 0; x < 50; ++x) {
      EXPECT_FLOAT_EQ(out[(y * 50 + x) * 2], static_cast<float>(2 * x) + 0.5f) << x << "," << y;
    }
  }
  // Growing 50 to 100 rows repeats each source row.
  EXPECT_FLOAT_EQ(out[(10 * 50) * 2 + 1], 5.0f);
  EXPECT_FLOAT_EQ(out[(11 * 50) * 2 + 1], 5.0f);
  EXPECT_FLOAT_EQ(out[(99 * 50) * 2 + 1], 49.0f);
}

TEST(ResizePixels, RoundsHalfToEvenAndKeepsTheChannelOrder) {
  // Two pixels averaged into one: 127.5 rounds to 128 and 128.5 to 128 as well.
  const std::vector<std::uint8_t> src = {127, 128, 0, 255, 128, 129, 10, 255};
  const std::vector<std::uint8_t> out = resize_pixels(src, 2, 1, 1, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{128, 128, 5, 255}));
}

TEST(ResizePixels, ShrinksAWholePictureByAreaAverages) {
  // 4 x 4 of 2 x 2 blocks of one value each, halved: every block becomes one pixel of its value.
  std::vector<std::uint8_t> src(4 * 4 * 4);
  for (std::size_t y = 0; y < 4; ++y) {
    for (std::size_t x = 0; x < 4; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(40 * (1 + (y / 2) * 2 + x / 2));
      for (std::size_t c = 0; c < 4; ++c) src[(y * 4 + x) * 4 + c] = static_cast<std::uint8_t>(v + c);
    }
  }
  const std::vector<std::uint8_t> out = resize_pixels(src, 4, 4, 2, 2);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{40, 41, 42, 43, 80, 81, 82, 83, 120, 121, 122, 123, 160, 161, 162,
                                            163}));
}

}  // namespace
}  // namespace talvoro::cv
