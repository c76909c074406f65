#include "cv/boxes.h"

#include <gtest/gtest.h>

#include <vector>

#include "cv/regions.h"

namespace talvoro::cv {
namespace {

TEST(MergeOverlappingBoxes, MergesChainsAndLeavesTouchingBoxes) {
  struct Case {
    const char* name;
    std::vector<Box> in;
    std::vector<Box> want;
  } cases[] = {
      {"empty", {}, {}},
      {"touching boxes stay apart", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{10, 0, 20, 10}, {0, 0, 10, 10}}},
      {"a chain of overlaps becomes one box",
       {{0, 0, 10, 10}, {5, 5, 15, 15}, {14, 14, 30, 30}},
       {{0, 0, 30, 30}}},
      {"a later pass joins a box to one that a merge grew over it",
       {{0, 0, 10, 10}, {100, 100, 110, 110}, {5, 5, 30, 30}, {20, 0, 30, 4}},
       {{0, 0, 30, 30}, {100, 100, 110, 110}}},
      {"negative coordinates", {{-30, -30, -10, -10}, {-15, -15, 5, 5}}, {{-30, -30, 5, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_overlapping_boxes(c.in), c.want) << c.name;
}

TEST(MedianColor, MiddleValueOrMeanOfTheTwoMiddleOnes) {
  const std::vector<ColorSample> two = {{10, 20, 30}, {11, 20, 40}};
  EXPECT_EQ(median_color(two), (std::array<double, 3>{10.5, 20.0, 35.0}));
  const std::vector<ColorSample> three = {{9, 1, 200}, {3, 2, 100}, {5, 3, 0}};
  EXPECT_EQ(median_color(three), (std::array<double, 3>{5.0, 2.0, 100.0}));
}

}  // namespace
}  // namespace talvoro::cv
