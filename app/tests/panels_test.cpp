#include "vision/panels.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../../engine/tests/onnx_fixture.h"
#include "compose/role_rules.h"
#include "vision/box_pictures.h"

namespace talvoro::vision {
namespace {

using printwin::BgraImage;
using printwin::VisionPass;

VisionBox det(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, double score = 0.5) {
  return VisionBox{x1, y1, x2, y2, score, compose::kKindDetector, 0};
}

std::string shown(const std::vector<VisionBox>& boxes) {
  std::string s;
  for (const VisionBox& b : boxes)
    s += fmt::format("{}{},{},{},{}@{:g}", s.empty() ? "" : " ", b.x1, b.y1, b.x2, b.y2, b.score);
  return s;
}

// A picture of R whose every pixel differs from its neighbours, so that thumbnails tell areas apart.
BgraImage noise(std::uint64_t w, std::uint64_t h, std::uint32_t seed = 1) {
  BgraImage img{std::vector<std::uint8_t>(w * h * 4), w, h};
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    img.pixels[i] = (i % 4 == 3) ? 255 : std::uint8_t(x >> 24);
  }
  return img;
}

void paint(BgraImage& img, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
           std::uint8_t v) {
  for (std::int64_t y = y1; y < y2; ++y) {
    for (std::int64_t x = x1; x < x2; ++x) {
      std::uint8_t* p = &img.pixels[static_cast<std::size_t>((y * std::int64_t(img.width) + x) * 4)];
      p[0] = p[1] = p[2] = v;
    }
  }
}

TEST(PanelBoxes, SplitPanelsLeaveAndNewBoxesImproveOrJoin) {
  struct Case {
    const char* what;
    std::vector<VisionBox> before;
    std::unordered_set<std::size_t> split;
    std::vector<VisionBox> found;
    const char* elements;
    const char* panel;
  };
  const Case cases[] = {
      {"nothing found: nothing changes", {det(0, 0, 10, 10)}, {0}, {}, "0,0,10,10@0.5", ""},
      {"a split panel goes, its items join",
       {det(0, 0, 100, 100, 0.9), det(200, 0, 220, 20)},
       {0},
       {det(10, 10, 30, 30, 0.3)},
       "200,0,220,20@0.5 10,10,30,30@0.3",
       "10,10,30,30@0.3"},
      {"a better box over an entry takes its place",
       {det(0, 0, 20, 20, 0.4)},
       {},
       {det(1, 0, 21, 20, 0.7)},
       "1,0,21,20@0.7",
       "1,0,21,20@0.7"},
      {"a worse one leaves the entry as it was",
       {det(0, 0, 20, 20, 0.8)},
       {},
       {det(1, 0, 21, 20, 0.7)},
       "0,0,20,20@0.8",
       ""},
      {"an equal box counts as the panel's even when not better",
       {det(0, 0, 20, 20, 0.8)},
       {},
       {det(0, 0, 20, 20, 0.7)},
       "0,0,20,20@0.8",
       "0,0,20,20@0.8"},
      {"IoU of exactly 0.5 joins",
       {det(0, 0, 30, 10)},
       {},
       {det(10, 0, 40, 10, 0.9)},
       "0,0,30,10@0.5 10,0,40,10@0.9",
       "10,0,40,10@0.9"},
      {"boxes found first settle later ones",
       {},
       {},
       {det(0, 0, 20, 20, 0.3), det(0, 0, 20, 21, 0.5)},
       "0,0,20,21@0.5",
       "0,0,20,21@0.5"},
  };
  for (const Case& c : cases) {
    VisionPass pass;
    pass.element_boxes = c.before;
    merge_panel_boxes(pass, c.split, c.found);
    EXPECT_EQ(shown(pass.element_boxes), c.elements) << c.what;
    EXPECT_EQ(shown(pass.panel_boxes), c.panel) << c.what;
  }
}

TEST(PanelShelves, CropsAreScaledAndShelvedLeftToRight) {
  using Spots = std::vector<std::optional<PanelSpot>>;
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::size_t>> crops;
    double side;
    Spots spots;
  };
  const Case cases[] = {
      {"one panel of 1600 x 900", {{1600, 900}}, 1024, {PanelSpot{0, 0, 1024, 576, 0.64}}},
      {"two of them: the second on a new shelf",
       {{1600, 900}, {1600, 900}},
       512,
       {PanelSpot{0, 0, 512, 288, 0.32}, PanelSpot{0, 304, 512, 288, 0.32}}},
      {"small ones side by side at their own size, a new shelf below the tallest",
       {{300, 200}, {400, 100}, {200, 150}, {300, 100}},
       512,
       {PanelSpot{0, 0, 300, 200, 1}, PanelSpot{316, 0, 400, 100, 1}, PanelSpot{732, 0, 200, 150, 1},
        PanelSpot{0, 216, 300, 100, 1}}},
      {"an empty crop is skipped", {{0, 50}, {100, 100}}, 512, {std::nullopt, PanelSpot{0, 0, 100, 100, 1}}},
      {"one that would end below the canvas ends the placing, also for smaller ones after it",
       {{512, 512}, {512, 512}, {20, 20}},
       512,
       {PanelSpot{0, 0, 512, 512, 1}, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(shelve_panels(c.crops, c.side), c.spots) << c.what;
}

class MosaicTest : public ::testing::Test {
 protected:
  std::unique_ptr<detector::Detector> fractions_ = testing::tiny_detector("fractions");
  std::unique_ptr<detector::Detector> constant_ = testing::tiny_detector("constant");
};

TEST_F(MosaicTest, APanelIsReadAgainOnTheCanvasAndItsItemsReplaceIt) {
  const cv::Box r{0, 0, 1600, 900};
  BgraImage picture = noise(1600, 900);
  VisionPass pass;
  const VisionBox panel = det(160, 92, 640, 370, 0.9);
  pass.element_boxes = {det(10, 10, 40, 40), panel};
  detect_in_panels(pass, *fractions_, r, picture);
  // On the canvas the panel sits at (0, 0) at its own size. The canvas' large box covers more than
  // 60 % of it both ways and is dropped; its four items in a row are kept with at least 0.6.
  const char* items = "175,107,206,138@0.6 216,107,247,138@0.6 257,107,287,138@0.6 298,107,328,138@0.6";
  EXPECT_EQ(shown(pass.element_boxes), std::string("10,10,40,40@0.5 ") + items);
  EXPECT_EQ(shown(pass.panel_boxes), items);
  ASSERT_EQ(pass.panel_cache.size(), 1u);
  const printwin::PanelCacheEntry entry = pass.panel_cache[0];  // a copy: the cache is replaced below
  EXPECT_EQ(std::make_tuple(entry.x1, entry.y1, entry.x2, entry.y2), std::make_tuple(20, 11, 80, 46));
  EXPECT_EQ(std::make_pair(entry.thumb_width, entry.thumb_height),
            std::make_pair(std::uint64_t{80}, std::uint64_t{47}));
  EXPECT_EQ(entry.detections.size(), 4u);

  // The same pixels again: the cache answers, and the detector (here another model) is not run.
  pass.element_boxes = {det(10, 10, 40, 40), panel};
  detect_in_panels(pass, *constant_, r, picture);
  EXPECT_EQ(shown(pass.element_boxes), std::string("10,10,40,40@0.5 ") + items);
  EXPECT_EQ(pass.panel_cache.size(), 1u);

  // A small change spread thin stays close; one 6 x 6 block of thumbnail values much brighter does
  // not, and the canvas is read again.
  paint(picture, 160, 92, 163, 95, 255);
  pass.element_boxes = {det(10, 10, 40, 40), panel};
  detect_in_panels(pass, *constant_, r, picture);
  EXPECT_EQ(shown(pass.panel_boxes), items);
  paint(picture, 196, 128, 232, 164, 255);
  pass.element_boxes = {det(10, 10, 40, 40), panel};
  detect_in_panels(pass, *fractions_, r, picture);
  EXPECT_EQ(shown(pass.panel_boxes), items) << "read again, with the same model, the same items";
  EXPECT_NE(pass.panel_cache[0].thumbnail, entry.thumbnail);
}

TEST_F(MosaicTest, OnlyTheSixLargestPanelsAndNoneWhenNothingQualifies) {
  const cv::Box r{0, 0, 3000, 2000};
  const BgraImage picture = noise(3000, 2000);
  VisionPass pass;
  pass.panel_cache = {printwin::PanelCacheEntry{1, 2, 3, 4, 1, 1, {0.f}, {}}};
  pass.panel_boxes = {det(0, 0, 5, 5)};
  // 159 pixels wide is no panel at 1.0, nor is one more than half of R wide.
  pass.element_boxes = {det(0, 0, 159, 100), det(0, 0, 1501, 100), det(0, 0, 200, 79)};
  detect_in_panels(pass, *fractions_, r, picture);
  EXPECT_TRUE(pass.panel_boxes.empty());
  EXPECT_EQ(pass.panel_cache.size(), 1u) << "nothing placed, the cache stays";

  // Seven panels, two of the same area: the six largest are read, largest first, and of the two of
  // equal area the earlier one first.
  pass.element_boxes = {det(0, 0, 160, 80),     det(0, 100, 300, 300),     det(400, 0, 600, 200),
                        det(700, 0, 1000, 300), det(1000, 400, 1200, 600), det(0, 800, 400, 1000),
                        det(2000, 0, 2160, 90)};
  detect_in_panels(pass, *fractions_, r, picture);
  std::vector<std::string> keys;
  for (const printwin::PanelCacheEntry& e : pass.panel_cache)
    keys.push_back(fmt::format("{},{}", e.x1 * 8, e.y1 * 8));
  EXPECT_EQ(keys, (std::vector<std::string>{"696,0", "0,800", "0,96", "400,0", "1000,400", "2000,0"}));
}

TEST(BoxPictures, RememberedSquaresAndTheirRestoring) {
  const cv::Box r{100, 100, 500, 400};
  BgraImage picture = noise(400, 300, 7);
  VisionPass pass;
  pass.panel_boxes = {det(200, 200, 212, 240), det(200, 250, 214, 264), det(95, 150, 112, 167),
                      det(300, 150, 340, 190, 0.3)};
  remember_box_pictures(pass, r, picture, {});
  ASSERT_EQ(pass.box_pictures.size(), 4u);
  EXPECT_FALSE(pass.box_pictures[0].picture) << "12 x 40: half side trunc(3.6) = 3 is too small";
  ASSERT_TRUE(pass.box_pictures[1].picture) << "14 x 14: half side 4";
  EXPECT_EQ(pass.box_pictures[1].side, 8u);
  EXPECT_EQ(pass.box_pictures[1].picture->size(), 8u * 8 * 3);
  EXPECT_FALSE(pass.box_pictures[2].picture) << "centre 3 px from R's left edge, half side 5";
  ASSERT_TRUE(pass.box_pictures[3].picture);

  // Restoring: a box still covered is not looked for; an uncovered one is found again even when
  // it moved a few pixels, and comes back with its old box and 0.6.
  struct Case {
    const char* what;
    std::vector<VisionBox> boxes;
    std::int64_t shift;
    bool restored;
  };
  const Case cases[] = {
      {"uncovered and unmoved", {}, 0, true},
      {"moved 3 pixels", {}, 3, true},
      {"covered with IoU 0.45", {det(300, 150, 340, 168)}, 0, false},
      {"IoU of exactly 0.4 is still looked for", {det(300, 150, 340, 166)}, 0, true},
      {"the picture is gone", {}, 200, false},
  };
  for (const Case& c : cases) {
    VisionPass later;
    later.box_pictures = {pass.box_pictures[3]};
    later.element_boxes = c.boxes;
    BgraImage moved = noise(400, 300, 9);
    // The old square at its place, moved by the shift.
    for (std::int64_t y = 0; y < 40; ++y) {
      for (std::int64_t x = 0; x < 40; ++x) {
        const std::int64_t sx = 200 + x, sy = 50 + y, dx = sx + c.shift, dy = sy;
        if (dx >= 400) continue;
        std::copy_n(&picture.pixels[static_cast<std::size_t>((sy * 400 + sx) * 4)], 4,
                    &moved.pixels[static_cast<std::size_t>((dy * 400 + dx) * 4)]);
      }
    }
    std::vector<VisionBox> restored = restore_box_pictures(later, r, moved);
    EXPECT_EQ(restored.size(), c.restored ? 1u : 0u) << c.what;
    if (!c.restored) continue;
    EXPECT_EQ(shown(restored), "300,150,340,190@0.6") << c.what;
    EXPECT_EQ(shown({later.element_boxes.back()}), "300,150,340,190@0.6") << c.what;
  }

  // 450 panel boxes: the first 400 are remembered, the restored ones of the pass not at all.
  VisionPass many;
  for (int i = 0; i < 450; ++i)
    many.panel_boxes.push_back(
        det(120 + i % 20 * 18, 120 + i / 20 * 10, 134 + i % 20 * 18, 130 + i / 20 * 10));
  remember_box_pictures(many, r, picture, {det(300, 150, 340, 190, 0.6)});
  EXPECT_EQ(many.box_pictures.size(), 400u);
  EXPECT_EQ(many.box_pictures.back().x1, many.panel_boxes[399].x1);
}

}  // namespace
}  // namespace talvoro::vision
