#include "cv/regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cv/gray.h"
#include "cv/pixel_key.h"
#include "glyphs/find_glyphs.h"
#include "painted_picture.h"

namespace talvoro::cv {

std::ostream& operator<<(std::ostream& os, const CvRegion& r) {
  return os << r.kind << (r.checked ? "+" : "") << "(" << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2
            << ")";
}

namespace {

using testing::Painted;

constexpr std::uint32_t kDialog = 0xf0f0f0;
constexpr std::uint32_t kInk = 0x333333;

std::optional<std::vector<CvRegion>> regions_of(const Painted& p, std::int64_t ox = 0, std::int64_t oy = 0,
                                                double scale = 1.0) {
  return find_regions(p.pixels(), p.width, p.height, ox, oy, scale);
}

void paint_disc(Painted& p, std::int64_t x, std::int64_t y, std::uint32_t rgb) {
  for (int dy = 0; dy < 16; ++dy) {
    for (int dx = 0; dx < 16; ++dx) {
      if ((dx - 8) * (dx - 8) + (dy - 8) * (dy - 8) < 49) p.set(x + dx, y + dy, rgb);
    }
  }
}

// A blue check box with a white tick, the way current themes draw a ticked one.
void paint_ticked_check(Painted& p, std::int64_t x, std::int64_t y) {
  p.frame(x, y, x + 16, y + 16, kInk);
  p.fill(x + 1, y + 1, x + 15, y + 15, 0x2080ff);
  for (int i = 0; i < 5; ++i) {
    p.set(x + 4 + i, y + 7 + i, 0xffffff);
    p.set(x + 4 + i, y + 8 + i, 0xffffff);
  }
  for (int i = 0; i < 6; ++i) {
    p.set(x + 8 + i, y + 11 - i, 0xffffff);
    p.set(x + 8 + i, y + 10 - i, 0xffffff);
  }
}

TEST(FindRegions, PaintedControls) {
  struct Case {
    const char* name;
    std::size_t width, height;
    std::function<void(Painted&)> paint;
    std::vector<CvRegion> want;
  } cases[] = {
      {"flat picture", 120, 80, [](Painted&) {}, {}},
      {"smallest picture processed", 8, 8, [](Painted& p) { p.fill(2, 2, 6, 6, kInk); }, {}},
      {"filled button: its inside border wins over the outside one",
       200,
       100,
       [](Painted& p) { p.fill(20, 30, 120, 60, 0x2060c0); },
       {{kRegionBox, 20, 30, 119, 59, false}}},
      {"framed field: both sides of the frame line overlap too little to merge",
       400,
       60,
       [](Painted& p) {
         p.fill(50, 18, 350, 42, 0xffffff);
         p.frame(50, 18, 350, 42, 0x7a7a7a);
       },
       {{kRegionBox, 52, 20, 348, 40, false}, {kRegionBox, 48, 16, 352, 44, false}}},
      {"horizontal separator", 200, 40, [](Painted& p) { p.fill(10, 20, 190, 21, 0xa0a0a0); }, {}},
      {"vertical separator", 200, 40, [](Painted& p) { p.fill(100, 2, 101, 38, 0xa0a0a0); }, {}},
      {"ticked check box",
       60,
       40,
       [](Painted& p) { paint_ticked_check(p, 20, 10); },
       {{kRegionCheck, 20, 10, 36, 26, true}, {kRegionBox, 18, 8, 38, 28, false}}},
      {"empty check box of the dialog's colour",
       60,
       50,
       [](Painted& p) { p.frame(20, 10, 38, 28, kInk, 3); },
       {{kRegionBox, 23, 13, 34, 24, false}, {kRegionCheck, 18, 8, 39, 29, false}}},
      {"a fill 23 levels off the surroundings still counts as empty",
       60,
       50,
       [](Painted& p) {
         p.frame(20, 10, 38, 28, kInk, 3);
         p.fill(23, 13, 35, 25, 0xd9f0f0);
       },
       {{kRegionBox, 23, 13, 34, 24, false}, {kRegionCheck, 18, 8, 39, 29, false}}},
      {"a fill 24 levels off without a mark is a plain box",
       60,
       50,
       [](Painted& p) {
         p.frame(20, 10, 38, 28, kInk, 3);
         p.fill(23, 13, 35, 25, 0xd8f0f0);
       },
       {{kRegionBox, 23, 13, 34, 24, false}, {kRegionBox, 18, 8, 39, 29, false}}},
      {"a disc is an icon",
       60,
       40,
       [](Painted& p) { paint_disc(p, 20, 12, 0x207020); },
       {{kRegionBox, 22, 14, 34, 26, false}, {kRegionIcon, 20, 12, 36, 28, false}}},
      {"a lone dot is too small for anything", 40, 40, [](Painted& p) { p.set(20, 20, 0); }, {}},
      {"an outlined tile with a picture in it is an icon, on a dark ground too",
       120,
       80,
       [](Painted& p) {
         p.fill(0, 0, 120, 80, 0x16181d);
         p.frame(20, 10, 68, 58, 0x8c8c8c, 2);
         p.fill(34, 24, 54, 44, 0x3a8fd8);
       },
       {{kRegionBox, 34, 24, 53, 43, false},
        {kRegionBox, 32, 22, 55, 45, false},
        {kRegionIcon, 20, 10, 65, 55, false}}},
      {"an empty outlined square of that size stays a box",
       120,
       80,
       [](Painted& p) { p.frame(20, 10, 68, 58, kInk, 2); },
       {{kRegionBox, 20, 10, 65, 55, false}}},
  };
  for (const Case& c : cases) {
    Painted p(c.width, c.height, kDialog);
    c.paint(p);
    p.keep(std::string("regions ") + c.name);
    std::optional<std::vector<CvRegion>> got = regions_of(p);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(FindRegions, TooNarrowOrTooLowPicturesGiveAnEmptyList) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{7, 100}, {100, 7}, {0, 0}}) {
    Painted p(w, h, kDialog);
    if (w > 0) p.fill(1, 1, 6, 6, kInk);
    std::optional<std::vector<CvRegion>> got = regions_of(p);
    ASSERT_TRUE(got.has_value()) << w << "x" << h;
    EXPECT_TRUE(got->empty()) << w << "x" << h;
  }
}

TEST(PixelBuffers, AShortBufferIsNeverReadPastItsEnd) {
  Painted p(60, 40, kDialog);
  p.frame(10, 10, 40, 30, kInk);
  std::vector<std::uint8_t> short_buffer = p.bgra;
  short_buffer.resize(short_buffer.size() - 1);
  const std::optional<std::vector<CvRegion>> regions = find_regions(short_buffer, 60, 40, 0, 0, 1.0);
  ASSERT_TRUE(regions.has_value());
  EXPECT_TRUE(regions->empty());
  EXPECT_FALSE(find_regions(p.pixels(), 60, 40, 0, 0, 1.0)->empty());
  EXPECT_EQ(glyphs::find_glyphs(short_buffer, 60, 40), "");
  const Crop crop = crop_pixels(short_buffer, 60, 40, 0, 0, 10, 10, 4);
  EXPECT_TRUE(crop.bytes.empty());
  EXPECT_EQ(crop.width * crop.height, 0u);
}

TEST(FindRegions, TheOriginIsAddedToEveryRegion) {
  Painted p(60, 40, kDialog);
  paint_ticked_check(p, 20, 10);
  paint_disc(p, 40, 20, 0x207020);
  const std::vector<CvRegion> plain = *regions_of(p);
  const std::vector<CvRegion> moved = *regions_of(p, -1920, 300);
  ASSERT_EQ(moved.size(), plain.size());
  ASSERT_FALSE(plain.empty());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    CvRegion want = plain[i];
    want.x1 -= 1920;
    want.x2 -= 1920;
    want.y1 += 300;
    want.y2 += 300;
    EXPECT_EQ(moved[i], want) << i;
  }
}

TEST(FindRegions, SizeLimitsFollowTheScale) {
  // A filled rectangle's inside border is one pixel smaller than the fill in each direction,
  // and its outside border three pixels larger, so a fill of h + 1 rows gives a border of h rows.
  struct Case {
    double scale;
    std::int64_t fill_width, fill_height;
    std::size_t picture_width;
    bool found;
  } cases[] = {
      {1.0, 100, 141, 300, true},   // border height 140: the largest box
      {1.0, 100, 142, 300, false},  // 141 is too high, and too large for an icon
      {1.5, 100, 211, 300, true},   // 210 at scale 1.5
      {1.5, 100, 212, 300, false},
      {1.0, 191, 30, 200, true},  // 190 wide in a picture of 200: at most 95 % of its width
      {1.0, 192, 30, 200, false},
      {1.0, 10, 10, 60, true},   // a border of 9 is the smallest box side at scale 1
      {1.0, 9, 9, 60, false},    // and 8 is not (too small for an icon too)
      {1.5, 14, 14, 60, true},   // 13 at scale 1.5
      {1.5, 13, 13, 60, false},  // 12
  };
  for (const Case& c : cases) {
    const std::size_t height = static_cast<std::size_t>(c.fill_height) + 40;
    Painted p(c.picture_width, height, kDialog);
    p.fill(4, 20, 4 + c.fill_width, 20 + c.fill_height, 0x2060c0);
    const std::vector<CvRegion> got = *regions_of(p, 0, 0, c.scale);
    const bool box = std::any_of(got.begin(), got.end(), [&](const CvRegion& r) {
      return r.kind == kRegionBox && r.x1 == 4 && r.y1 == 20 && r.y2 - r.y1 == c.fill_height - 1 &&
             r.x2 - r.x1 == c.fill_width - 1;
    });
    EXPECT_EQ(box, c.found) << c.scale << " " << c.fill_width << "x" << c.fill_height;
  }
}

TEST(FindRegions, TooManyBordersGiveNoListAtAll) {
  // Every lone dark dot becomes one border of the dilated edge map.
  struct Case {
    std::size_t dots;
    bool listed;
  } cases[] = {{15000, true}, {15001, false}};
  for (const Case& c : cases) {
    Painted p(1920, 1080, kDialog);
    std::size_t placed = 0;
    for (std::int64_t y = 4; y < 1076 && placed < c.dots; y += 8) {
      for (std::int64_t x = 4; x < 1916 && placed < c.dots; x += 8, ++placed) p.set(x, y, 0);
    }
    ASSERT_EQ(placed, c.dots);
    std::optional<std::vector<CvRegion>> got = regions_of(p);
    EXPECT_EQ(got.has_value(), c.listed) << c.dots;
    if (got) {
      EXPECT_TRUE(got->empty());
    }
  }
}

TEST(ToGray, WeightsRoundToNearest) {
  struct Case {
    std::uint8_t b, g, r, want;
  } cases[] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {0, 0, 255, 76},
               {0, 255, 0, 150}, {255, 0, 0, 29},      {10, 20, 30, 22}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> px = {c.b, c.g, c.r, 0};
    EXPECT_EQ(to_gray(px, 1, 1), std::vector<std::uint8_t>{c.want})
        << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
  EXPECT_TRUE(to_gray({}, 0, 0).empty());
}

}  // namespace
}  // namespace talvoro::cv
