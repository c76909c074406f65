/*
 * Checks how the changed areas of a window become areas to read again plus the indexes of earlier
 * lines to keep: areas are clipped to the window, widened sideways, grown around lines they
 * overlap and joined where they overlap each other.
 */
#include "ocrtext/ocr_areas.h"

#include <gtest/gtest.h>

namespace talvoro::ocrtext {
namespace {

TEST(GrowOcrAreas, Table) {
  const OcrBox window{100, 100, 900, 700};
  struct Case {
    const char* what;
    // An absent list and an empty one are opposites: without a list the whole window is read, with
    // an empty one nothing is.
    std::optional<std::vector<OcrBox>> changed;
    std::vector<OcrBox> lines;
    OcrAreaPlan plan;
  };
  const Case cases[] = {
      {"no areas given: the whole window, no line kept",
       std::nullopt,
       {{200, 200, 300, 220}},
       {{window}, {}}},
      {"nothing changed: every line kept",
       std::vector<OcrBox>{},
       {{200, 200, 300, 220}, {1, 1, 2, 2}},
       {{}, {0, 1}}},
      {"every area outside the window",
       std::vector<OcrBox>{{0, 0, 50, 50}, {900, 100, 950, 200}},
       {{200, 200, 300, 220}},
       {{}, {0}}},
      {"an area 10 px from the left edge widens to the edge only",
       std::vector<OcrBox>{{110, 300, 200, 364}},
       {},
       {{{100, 300, 264, 364}}, {}}},
      {"an area clipped to the window first",
       std::vector<OcrBox>{{50, 650, 200, 800}},
       {},
       {{{100, 650, 264, 700}}, {}}},
      {"a line overlapping the widened area grows it by 4 px around the line",
       std::vector<OcrBox>{{400, 300, 464, 364}},
       {{300, 350, 480, 370}, {600, 600, 700, 620}},
       {{{296, 300, 528, 374}}, {1}}},
      {"a line that only touches the widened area stays and grows nothing",
       std::vector<OcrBox>{{400, 300, 464, 364}},
       {{200, 300, 336, 320}},
       {{{336, 300, 528, 364}}, {0}}},
      {"growing stops at the window's edges",
       std::vector<OcrBox>{{800, 100, 864, 164}},
       {{850, 98, 905, 120}},
       {{{736, 100, 900, 164}}, {}}},
      {"two areas whose grown forms overlap become one",
       std::vector<OcrBox>{{300, 300, 364, 364}, {450, 300, 514, 364}},
       {},
       {{{236, 300, 578, 364}}, {}}},
      {"an earlier line looked at before a later one grew the area is not looked at again",
       std::vector<OcrBox>{{400, 300, 464, 364}},
       {{530, 368, 560, 380}, {500, 350, 520, 372}},
       {{{336, 300, 528, 376}}, {0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(grow_ocr_areas(window, c.changed, c.lines), c.plan) << c.what;
}

}  // namespace
}  // namespace talvoro::ocrtext
