/*
 * Checks the readers of the shared capture state: copying part of the frame, telling how long a
 * region has been quiet, waiting for change or stillness, and handing changed tiles to
 * subscribers. A test usually publishes a frame first, which sets up the tile grid, and then feeds
 * in change masks with one entry per tile, row by row. Time comes from a manual clock, so waits
 * take no real time and their length can be checked to the millisecond.
 */
#include "capture/frame_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture_fakes.h"

namespace talvoro::capture {
namespace {

using namespace std::chrono_literals;
using testing::solid_frame;

// A 200 x 130 screen (4 x 3 tiles) whose pixel at (x, y) has blue = x and green = y.
class FrameAccessTest : public ::testing::Test {
 protected:
  FrameAccessTest() : scoped_(clock_), shared_(clock_.now()) {}

  void publish(std::uint64_t w = 200, std::uint64_t h = 130) {
    Frame f{std::vector<std::uint8_t>(w * h * 4), w, h};
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        // Four bytes per pixel, of which the last two stay 0. Coordinates up to 199 and 129 fit in
        // a byte, so the two colours identify each pixel's position without wrapping.
        f.pixels[(y * w + x) * 4] = std::uint8_t(x);
        f.pixels[(y * w + x) * 4 + 1] = std::uint8_t(y);
      }
    }
    shared_.frame = std::move(f);
    // Sizes the grid for this frame: 200 / 64 and 130 / 64 rounded up give 4 columns and 3 rows,
    // hence the masks of 12 entries.
    reset_tracker(shared_, w, h);
  }
  void change(std::vector<std::uint8_t> mask) { record_changes(shared_, mask); }
  double quiet(std::optional<PixelRect> r) { return quiet_seconds(shared_, r); }

  // The order of these members matters: they are initialized as declared, and both scoped_ and
  // shared_ need a finished clock_.
  os::ManualClock clock_;
  os::ScopedClock scoped_;
  SharedCapture shared_;
};

TEST_F(FrameAccessTest, CopyFrameRegionClips) {
  EXPECT_FALSE(copy_frame_region(shared_, std::nullopt));
  EXPECT_EQ(frame_size(shared_), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  publish();
  struct Case {
    std::optional<PixelRect> region;
    std::optional<PixelRect> got;  // the part of the frame copied
  } cases[] = {
      {std::nullopt, PixelRect{0, 0, 200, 130}},
      {PixelRect{10, 20, 13, 22}, PixelRect{10, 20, 13, 22}},
      {PixelRect{190, 120, 500, 400}, PixelRect{190, 120, 200, 130}},  // past the frame
      {PixelRect{-5, -9, 4, 3}, PixelRect{0, 0, 4, 3}},                // negative start
      {PixelRect{50, 10, 50, 20}, std::nullopt},                       // right <= left
      {PixelRect{50, 10, 40, 20}, std::nullopt},
      {PixelRect{10, 30, 20, 30}, std::nullopt},
      {PixelRect{-20, 0, -10, 10}, std::nullopt},  // wholly left
      {PixelRect{300, 0, 400, 10}, std::nullopt},  // wholly right
  };
  for (const auto& c : cases) {
    auto copy = copy_frame_region(shared_, c.region);
    ASSERT_EQ(copy.has_value(), c.got.has_value());
    if (!copy) continue;
    const PixelRect g = *c.got;
    ASSERT_EQ(copy->width, std::uint64_t(g.right - g.left));
    ASSERT_EQ(copy->height, std::uint64_t(g.bottom - g.top));
    ASSERT_EQ(copy->pixels.size(), copy->width * copy->height * 4);
    for (std::uint64_t y = 0; y < copy->height; ++y) {
      for (std::uint64_t x = 0; x < copy->width; ++x) {
        // The colours show where each pixel came from, not just that the size is right. For the
        // region starting at (-5, -9), the copy must begin with the pixel of (0, 0) and measure 4
        // x 3.
        ASSERT_EQ(copy->pixels[(y * copy->width + x) * 4], std::uint8_t(g.left + x));
        ASSERT_EQ(copy->pixels[(y * copy->width + x) * 4 + 1], std::uint8_t(g.top + y));
      }
    }
  }
}

// With no tile grid yet, a region cannot be judged by itself and gets the value of the whole
// screen, which counts from the creation of the shared state.
TEST_F(FrameAccessTest, QuietSecondsBeforeAnyTiles) {
  clock_.advance(4s);
  EXPECT_DOUBLE_EQ(quiet(std::nullopt), 4.0);
  EXPECT_DOUBLE_EQ(quiet(PixelRect{0, 0, 10, 10}), 4.0);  // the whole-screen value
}

TEST_F(FrameAccessTest, QuietSecondsOfRegions) {
  publish();  // every tile never changed in a way that counts
  clock_.advance(2s);
  change({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});  // tile (1, 1): x 64..127, y 64..127
  clock_.advance(500ms);
  // A region is as quiet as the most recently changed tile it touches. Right and bottom edges are
  // exclusive: {0, 0, 64, 64} stops just short of tile (1, 1), and one more pixel each way reaches
  // it. Regions wholly outside the frame touch no tile and count as never changed.
  struct Case {
    PixelRect region;
    double quiet;
  } cases[] = {
      {{64, 64, 128, 128}, 0.5},
      {{100, 100, 101, 101}, 0.5},  // smaller than a tile: the whole tile counts
      {{0, 0, 64, 64}, kNeverChanged},
      {{0, 0, 65, 65}, 0.5},  // touches tile (1, 1)
      {{130, 0, 200, 130}, kNeverChanged},
      {{210, 0, 300, 130}, kNeverChanged},  // right of the frame
      {{0, 140, 200, 300}, kNeverChanged},  // below
      {{-90, 0, -10, 130}, kNeverChanged},  // left
      {{0, -90, 200, -10}, kNeverChanged},  // above
      {{-1000, -1000, 1000, 1000}, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(quiet(c.region), c.quiet) << c.region.left << "," << c.region.top;
  }
  EXPECT_DOUBLE_EQ(quiet(std::nullopt), 0.5);
}

TEST_F(FrameAccessTest, ChangesOfAnimatedTilesNeverShortenTheQuietTime) {
  publish();
  // Either mark, high heat or a periodic flag, is enough to make a tile count as animated; one
  // tile gets each.
  shared_.tracker.heat[0] = 0.9f;
  shared_.tracker.periodic[1] = 1;
  clock_.advance(500ms);
  change({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_DOUBLE_EQ(quiet(PixelRect{0, 0, 128, 64}), kNeverChanged);
  // No time passes after the change, so a change that counted would give 0 here. The 0.5 shows
  // that the whole-screen time also runs on from the start.
  EXPECT_DOUBLE_EQ(quiet(std::nullopt), 0.5);
}

// Unlike the case before any tiles exist, a missing frame now gives "never changed" for a region
// instead of the whole-screen value.
TEST_F(FrameAccessTest, QuietRegionWithoutFrameOnceTilesExist) {
  publish();
  shared_.frame.reset();  // a blocked application in front
  EXPECT_DOUBLE_EQ(quiet(PixelRect{0, 0, 200, 130}), kNeverChanged);
}

TEST_F(FrameAccessTest, WaitForChange) {
  publish();
  const std::uint64_t seq = current_change_seq(shared_);
  os::SteadyTime before = clock_.now();
  // An older number returns at once, so a change made between reading the number and starting the
  // wait is not missed. With the current number the wait uses up its full timeout.
  EXPECT_TRUE(wait_for_change(shared_, seq - 1, 10s));
  EXPECT_EQ(clock_.now(), before);
  EXPECT_FALSE(wait_for_change(shared_, seq, 2s));
  EXPECT_EQ(clock_.now() - before, 2s);
  EXPECT_FALSE(wait_for_change(shared_, seq, 0s));
}

TEST_F(FrameAccessTest, WaitUntilStill) {
  publish();
  clock_.advance(1s);
  os::SteadyTime before = clock_.now();
  wait_until_still(shared_, 0.5, 10.0, std::nullopt);  // quiet already
  EXPECT_EQ(clock_.now(), before);

  wait_until_still(shared_, 1.25, 10.0, std::nullopt);  // 0.25 s more, plus the 2 ms margin
  EXPECT_EQ(clock_.now() - before, 252ms);

  // Restarts the quiet time of tile 0 at zero, so five quiet seconds cannot be reached within the
  // 1.5 s allowed. The upper bound leaves 2 ms for the margin.
  change({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  before = clock_.now();
  wait_until_still(shared_, 5.0, 1.5, PixelRect{0, 0, 10, 10});  // the timeout comes first
  EXPECT_GE(clock_.now() - before, 1500ms);
  EXPECT_LE(clock_.now() - before, 1502ms);
}

TEST_F(FrameAccessTest, WaitUntilStillWithoutAUsableTimeoutReturnsAtOnce) {
  publish();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite timeout does not mean waiting forever; it is refused like NaN and negative ones.
  // The quiet time of 5 s has not been reached here, so only the timeout can explain the immediate
  // return.
  for (double timeout : {nan, inf, -inf, -1.0, -1e-9}) {
    const os::SteadyTime before = clock_.now();
    wait_until_still(shared_, 5.0, timeout, std::nullopt);
    EXPECT_EQ(clock_.now(), before) << timeout;
  }
  // A quiet time that is not a number is never reached: the wait lasts the timeout.
  const os::SteadyTime before = clock_.now();
  wait_until_still(shared_, nan, 1.0, std::nullopt);
  EXPECT_GE(clock_.now() - before, 1s);
  EXPECT_LE(clock_.now() - before, 1002ms);
}

TEST_F(FrameAccessTest, KeepCaptureActive) {
  keep_capture_active(shared_);
  EXPECT_EQ(shared_.active_until, clock_.now() + 3s);
  shared_.active_until = clock_.now() + 60s;  // a later value is replaced
  keep_capture_active(shared_);
  EXPECT_EQ(shared_.active_until, clock_.now() + 3s);
}

TEST_F(FrameAccessTest, SubscribersCollectChangedTiles) {
  // A name that never subscribed gets no result at all, which differs from a subscriber's mask
  // with nothing set.
  EXPECT_FALSE(take_changed_tiles(shared_, "ocr", false));
  watch_changes(shared_, "ocr");
  // Before the first frame there is no grid, so a single set entry stands in until publish
  // replaces it with a full mask.
  EXPECT_EQ(shared_.tracker.subscribers.at("ocr"), std::vector<std::uint8_t>{1});
  publish();
  auto first = take_changed_tiles(shared_, "ocr", false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rows, 3u);
  EXPECT_EQ(first->cols, 4u);
  EXPECT_EQ(first->mask, std::vector<std::uint8_t>(12, 1));  // a new subscriber sees every tile
  // Taking a mask also clears it; a second read without new changes finds nothing.
  EXPECT_EQ(take_changed_tiles(shared_, "ocr", false)->mask, std::vector<std::uint8_t>(12, 0));

  change({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  watch_changes(shared_, "ocr");  // again: the pending mask stays
  EXPECT_EQ(take_changed_tiles(shared_, "ocr", false)->mask,
            (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // 130 x 70 pixels make 3 columns and 2 rows. Positions in the old mask no longer fit the new
  // grid, so the subscriber again sees every tile as changed.
  publish(130, 70);  // a new resolution
  auto after = take_changed_tiles(shared_, "ocr", false);
  EXPECT_EQ(after->rows, 2u);
  EXPECT_EQ(after->cols, 3u);
  EXPECT_EQ(after->mask, std::vector<std::uint8_t>(6, 1));
}

TEST_F(FrameAccessTest, SettledReadHoldsBackAnimatedTiles) {
  publish();
  watch_changes(shared_, "vision");
  // Uses up the full mask of a new subscriber, so that later reads hold only the changes fed in
  // below.
  take_changed_tiles(shared_, "vision", false);
  for (int i = 0; i < 8; ++i) change({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // tile 0 animated
  change({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The settled read delivers tile 2 and holds tile 0 back, but leaves it pending. Once the heat
  // has decayed, the next settled read delivers it, and only once: the plain read at the end finds
  // nothing.
  auto held = take_changed_tiles(shared_, "vision", true);
  EXPECT_EQ(held->mask, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(take_changed_tiles(shared_, "vision", true)->mask, std::vector<std::uint8_t>(12, 0));
  // Ten rounds without further changes cool tile 0 down far enough to count as settled.
  for (int i = 0; i < 10; ++i) decay_heat(shared_);
  EXPECT_EQ(take_changed_tiles(shared_, "vision", true)->mask,
            (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(take_changed_tiles(shared_, "vision", false)->mask, std::vector<std::uint8_t>(12, 0));
}

TEST_F(FrameAccessTest, ChangedRegionsJoinEightNeighbours) {
  publish();  // 200 x 130: the last tile column ends at 200, the last row at 130
  // Each region is the box around one group of touching tiles, cut to the frame: column 3 would
  // reach x 256 but ends at 200. In the third case, the last tile of row 0 and the first of row 1
  // are adjacent in the mask but not on the grid, so they must stay apart.
  struct Case {
    std::vector<std::uint8_t> mask;  // 3 x 4
    std::vector<PixelRect> regions;
  } cases[] = {
      {std::vector<std::uint8_t>(12, 0), {}},
      {{1, 0, 0, 0,  //
        0, 1, 0, 0,  //
        0, 0, 0, 0},
       {{0, 0, 128, 128}}},  // touching at a corner
      {{0, 0, 0, 1,          //
        1, 0, 0, 1,          //
        0, 0, 0, 0},
       {{192, 0, 200, 128}, {0, 64, 64, 128}}},  // in the order of their first tile
      {{0, 0, 0, 0,                              //
        0, 0, 0, 0,                              //
        0, 1, 1, 1},
       {{64, 128, 200, 130}}},
      {{1, 0, 1, 0,  //
        0, 0, 0, 0,  //
        1, 1, 1, 0},
       {{0, 0, 64, 64}, {128, 0, 192, 64}, {0, 128, 192, 130}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changed_regions(shared_, c.mask, 3, 4), c.regions);
  }
  // Without a frame the box is cut to a size of 0 x 0. The region is still reported, as an empty
  // rectangle.
  shared_.frame.reset();
  EXPECT_EQ(changed_regions(shared_, std::vector<std::uint8_t>{1}, 1, 1),
            (std::vector<PixelRect>{{0, 0, 0, 0}}));
}

}  // namespace
}  // namespace talvoro::capture
