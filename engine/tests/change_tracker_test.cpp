#include "capture/change_tracker.h"

#include <gtest/gtest.h>

#include "capture/frame_access.h"
#include "capture/shared_capture.h"

namespace talvoro::capture {
namespace {

using namespace std::chrono_literals;

// Two samples of one 8 x 8-sample tile (64 x 64 pixels) with chosen samples changed.
struct SamplePair {
  std::vector<std::uint8_t> prev = std::vector<std::uint8_t>(8 * 8 * 3, 100);
  std::vector<std::uint8_t> next = prev;
  void set(std::size_t r, std::size_t c, std::size_t channel, int value) {
    next[(r * 8 + c) * 3 + channel] = value;
  }
  TileChanges compare() const { return tile_change_mask(prev, next, 8, 8); }
};

TEST(TileChangeMask, ChannelDifferenceOf19Counts) {
  struct Case {
    std::size_t channel;
    int value;
    bool sample_changed;
  } cases[] = {
      {0, 118, false}, {0, 119, true}, {1, 82, false}, {1, 81, true}, {2, 118, false}, {2, 200, true},
  };
  for (const auto& c : cases) {
    SamplePair p;
    // The same difference in two sample columns, so that a changed sample changes the tile.
    p.set(0, 0, c.channel, c.value);
    p.set(5, 3, c.channel, c.value);
    TileChanges t = p.compare();
    EXPECT_EQ(t.any_sample_changed, c.sample_changed) << c.channel << " " << c.value;
    EXPECT_EQ(t.mask, std::vector<std::uint8_t>{c.sample_changed}) << c.channel << " " << c.value;
  }
}

TEST(TileChangeMask, NeedsChangedSamplesInTwoColumns) {
  struct Case {
    std::vector<std::pair<std::size_t, std::size_t>> changed;  // (row, column)
    bool tile_changed;
  } cases[] = {
      {{{0, 4}}, false},
      {{{0, 4}, {1, 4}, {7, 4}}, false},  // a text cursor: one column, many rows
      {{{0, 4}, {0, 5}}, true},
      {{{0, 0}, {7, 7}}, true},  // different rows and columns
  };
  for (const auto& c : cases) {
    SamplePair p;
    for (auto [r, col] : c.changed) p.set(r, col, 1, 0);
    TileChanges t = p.compare();
    EXPECT_TRUE(t.any_sample_changed);
    EXPECT_EQ(t.mask[0], c.tile_changed) << c.changed.size();
  }
}

TEST(TileChangeMask, GridCoversPartialTilesAndEmptySamples) {
  // 100 x 70 pixels: 13 x 9 samples, 2 x 2 tiles; a change in the last sample row and columns.
  std::vector<std::uint8_t> prev(13 * 9 * 3, 0), next = prev;
  next[(8 * 13 + 11) * 3] = 255;
  next[(8 * 13 + 12) * 3] = 255;
  TileChanges t = tile_change_mask(prev, next, 9, 13);
  EXPECT_EQ(t.mask, (std::vector<std::uint8_t>{0, 0, 0, 1}));
  TileChanges none = tile_change_mask({}, {}, 0, 0);
  EXPECT_TRUE(none.mask.empty());
  EXPECT_FALSE(none.any_sample_changed);
}

TEST(TakeSample, TopLeftPixelOfEachBlockWithoutAlpha) {
  const std::uint64_t w = 17, h = 9;  // 3 x 2 samples
  std::vector<std::uint8_t> px(w * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i);
  Sample s = take_sample(px, w, h);
  EXPECT_EQ(s.rows, 2u);
  EXPECT_EQ(s.cols, 3u);
  auto at = [&](std::uint64_t x, std::uint64_t y) { return (y * w + x) * 4; };
  std::vector<std::uint8_t> want;
  for (auto [x, y] : {std::pair{0, 0}, {8, 0}, {16, 0}, {0, 8}, {8, 8}, {16, 8}}) {
    for (int ch = 0; ch < 3; ++ch) want.push_back(px[at(x, y) + ch]);
  }
  EXPECT_EQ(s.bytes, want);
}

class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() : scoped_(clock_), shared_(clock_.now()) {
    watch_changes(shared_, "ocr");
    reset_tracker(shared_, 128, 64);  // 1 x 2 tiles
    take_changed_tiles(shared_, "ocr", false);
  }
  std::vector<std::uint8_t> sub() { return shared_.tracker.subscribers.at("ocr"); }

  os::ManualClock clock_;
  os::ScopedClock scoped_;
  SharedCapture shared_;
};

TEST_F(TrackerTest, SixthSteadyChangeIsAnimatedAndNoLongerCounts) {
  const std::vector<std::uint8_t> left{1, 0};
  for (int i = 1; i <= 7; ++i) {
    const std::uint64_t seq = current_change_seq(shared_);
    clock_.advance(16ms);
    record_changes(shared_, left);
    const bool counts = i <= 5;
    EXPECT_EQ(current_change_seq(shared_), seq + counts) << "change " << i;
    EXPECT_EQ(shared_.tracker.tile_last_change[0] == clock_.now(), counts) << "change " << i;
    EXPECT_EQ(sub(), (std::vector<std::uint8_t>{1, 0})) << "subscribers see every change";
  }
  EXPECT_GE(shared_.tracker.heat[0], kAnimatedHeat);
  EXPECT_FLOAT_EQ(shared_.tracker.heat[1], 0.0f);
  // Idle passes cool the tile until a change counts again.
  for (int i = 0; i < 6; ++i) decay_heat(shared_);
  const std::uint64_t seq = current_change_seq(shared_);
  record_changes(shared_, left);
  EXPECT_EQ(current_change_seq(shared_), seq + 1);
}

TEST_F(TrackerTest, HeatFollowsTheSteps) {
  const float want[] = {0.1f, 0.19f, 0.271f, 0.3439f, 0.40951f, 0.468559f};
  for (float w : want) {
    record_changes(shared_, std::vector<std::uint8_t>{1, 0});
    EXPECT_NEAR(shared_.tracker.heat[0], w, 1e-6);
  }
}

TEST_F(TrackerTest, TileChangingInThreeOfFourWindowsBecomesPeriodic) {
  const std::vector<std::uint8_t> right{0, 1};
  // One change in each of three consecutive one-second windows, each cooled in between.
  for (int window = 0; window < 3; ++window) {
    if (window) clock_.advance(1s);
    for (int i = 0; i < 10; ++i) decay_heat(shared_);
    const std::uint64_t seq = current_change_seq(shared_);
    record_changes(shared_, right);
    EXPECT_EQ(current_change_seq(shared_), seq + 1) << "window " << window;
  }
  EXPECT_EQ(shared_.tracker.periodic[1], 0);
  clock_.advance(1s);
  for (int i = 0; i < 10; ++i) decay_heat(shared_);
  const std::uint64_t seq = current_change_seq(shared_);
  const auto before = shared_.tracker.tile_last_change[1];
  record_changes(shared_, right);  // the roll-over makes it periodic before the change is judged
  EXPECT_EQ(shared_.tracker.history[1], 0b0111);
  EXPECT_EQ(shared_.tracker.periodic[1], 1);
  EXPECT_EQ(current_change_seq(shared_), seq);
  EXPECT_EQ(shared_.tracker.tile_last_change[1], before);
  EXPECT_EQ(sub(), (std::vector<std::uint8_t>{0, 1}));
  // Three windows later its history has fewer than 3 bits and its changes count again.
  clock_.advance(3s);
  record_changes(shared_, right);
  EXPECT_EQ(shared_.tracker.history[1], 0b1100);
  EXPECT_EQ(shared_.tracker.periodic[1], 0);
  EXPECT_EQ(current_change_seq(shared_), seq + 1);
}

TEST_F(TrackerTest, WindowRollOver) {
  struct Case {
    std::chrono::milliseconds gap;
    std::uint8_t history_before;
    std::uint8_t history_after;  // of tile 1, which changed in the closing window
  } cases[] = {
      {999ms, 0b0000, 0b0000},                              // the window is still open
      {1000ms, 0b0101, 0b1011},                             // one window closes
      {2500ms, 0b0001, 0b0110},                             // two: the closed window in bit 1, bit 0 clear
      {4000ms, 0b0001, 0b1000},  {5000ms, 0b1111, 0b0000},  // five or more clear every history
      {90000ms, 0b1111, 0b0000},
  };
  for (const auto& c : cases) {
    reset_tracker(shared_, 128, 64);
    const os::SteadyTime start = *shared_.tracker.second_start;
    shared_.tracker.history[1] = c.history_before;
    shared_.tracker.this_second[1] = 1;
    clock_.advance(c.gap);
    record_changes(shared_, std::vector<std::uint8_t>{1, 0});
    EXPECT_EQ(shared_.tracker.history[1], c.history_after) << c.gap.count();
    EXPECT_EQ(shared_.tracker.this_second[1], c.gap < 1s) << c.gap.count();
    EXPECT_EQ(shared_.tracker.this_second[0], 1) << c.gap.count();
    // The window start stays aligned to whole seconds after the first one.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(c.gap);
    EXPECT_EQ(*shared_.tracker.second_start, start + whole) << c.gap.count();
  }
}

TEST_F(TrackerTest, ResetGivesSubscribersTheWholeNewGrid) {
  watch_changes(shared_, "vision");
  EXPECT_EQ(shared_.tracker.subscribers.at("vision"), (std::vector<std::uint8_t>{1, 1}));
  const std::uint64_t seq = current_change_seq(shared_);
  reset_tracker(shared_, 130, 129);  // 3 x 3 tiles
  EXPECT_EQ(current_change_seq(shared_), seq + 1);
  EXPECT_EQ(shared_.tracker.rows, 3u);
  EXPECT_EQ(shared_.tracker.cols, 3u);
  EXPECT_EQ(sub(), std::vector<std::uint8_t>(9, 1));
  EXPECT_EQ(shared_.tracker.subscribers.at("vision"), std::vector<std::uint8_t>(9, 1));
  EXPECT_EQ(shared_.tracker.heat, std::vector<float>(9, 0.0f));
  EXPECT_EQ(shared_.tracker.second_start, clock_.now());
}

TEST_F(TrackerTest, ChangesOnlyInAnimatedTilesKeepTheSequenceStill) {
  shared_.tracker.heat = {0.9f, 0.0f};
  const std::uint64_t seq = current_change_seq(shared_);
  const os::SteadyTime last = shared_.last_change;
  for (int i = 0; i < 20; ++i) {
    clock_.advance(16ms);
    record_changes(shared_, std::vector<std::uint8_t>{1, 0});
  }
  EXPECT_EQ(current_change_seq(shared_), seq);
  EXPECT_EQ(shared_.last_change, last);
  EXPECT_EQ(sub(), (std::vector<std::uint8_t>{1, 0}));
  // A mask of another grid is ignored.
  const std::vector<float> heat = shared_.tracker.heat;
  record_changes(shared_, std::vector<std::uint8_t>{1, 1, 1});
  EXPECT_EQ(shared_.tracker.heat, heat);
}

}  // namespace
}  // namespace talvoro::capture
