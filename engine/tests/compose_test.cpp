/*
 * Tests the separate steps that turn recognised words and candidate boxes into elements: choosing
 * the words in a box, merging words into a text element, sorting, and matching elements with those
 * found before. Words and boxes stay in their lists while the steps pass around vectors of indices
 * into them, so the expected results are mostly index lists. The cases sit close to the limits and
 * include ties, negative coordinates and empty input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/match.h"
#include "compose/orders.h"
#include "compose/words.h"

namespace talvoro::compose {
namespace {

ComposeWord word(std::string text, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                 bool used = false) {
  return ComposeWord{std::move(text), 0, x1, y1, x2, y2, used};
}

TEST(WordsInBox, CentresRoundDownAndTheBoxGrowsByTwoPixels) {
  // Centres: (11, 110) from 10..13; (-3, 110) from -5..0.
  EXPECT_EQ(floor_half(10 + 13), 11);
  // -2.5 goes down to -3, where plain integer division would give -2. Rounding one way on both
  // sides of zero matters on screens with negative coordinates.
  EXPECT_EQ(floor_half(-5 + 0), -3);
  const std::vector<ComposeWord> words = {
      word("corner", 97, 121, 99, 123),        // centre (98, 122): inside the grown box
      word("left", 96, 109, 98, 111),          // centre (97, 110): one pixel too far left
      word("used", 140, 100, 160, 120, true),  // inside, but already part of an element
      word("middle", 140, 100, 160, 120),      // centre (150, 110)
      word("negative", -5, 100, 0, 120),
      word("far right", 201, 110, 204, 111),  // centre (202, 110): on the grown edge
  };
  // The grown box spans 98..202 by 98..122 with its edges included. The centre of "far right" is
  // 202.5 before rounding, so it gets in only because it is rounded down to 202.
  EXPECT_EQ(words_in_box(words, 100, 100, 200, 120), (std::vector<std::size_t>{0, 3, 5}));
  EXPECT_EQ(words_in_box(words, -10, 100, -3, 120), (std::vector<std::size_t>{4}));
  EXPECT_TRUE(words_in_box({}, 0, 0, 10, 10).empty());
}

TEST(MergeWordsIntoText, AGroupBecomesOneTextElementAndIsEmptied) {
  const std::vector<ComposeWord> words = {word("File", 10, 10, 40, 20), word("name:", 45, 11, 60, 21)};
  std::vector<ComposedElement> out;
  std::vector<std::size_t> group = {0, 1};
  // The element's box is the union of the word boxes, which takes its bottom edge, 21, from the
  // second word. Emptying the group lets a caller fill it again, and the next call shows that an
  // empty group adds nothing.
  merge_words_into_text(words, group, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (ComposedElement{"File name:", "text", 10, 10, 60, 21, kCheckNone, std::nullopt}));
  EXPECT_TRUE(group.empty());
  merge_words_into_text(words, group, out);
  EXPECT_EQ(out.size(), 1u);
  // The group's order decides the reading, not the word list's.
  group = {1, 0};
  merge_words_into_text(words, group, out);
  EXPECT_EQ(out[1].name, "name: File");
}

TEST(ComposeOrders, SortStablyByTheirKeys) {
  // Keys with false come before those with true, and within each half the smaller number goes
  // first: 300, 900, then 10, 50.
  const std::vector<VisitKey> keys = {{true, 50}, {false, 900}, {false, 300}, {true, 10}};
  std::vector<std::size_t> visit = {0, 1, 2, 3};
  visit_order(visit, keys);
  EXPECT_EQ(visit, (std::vector<std::size_t>{2, 1, 3, 0}));

  const std::vector<ComposeWord> words = {word("b", 0, 12, 5, 20), word("a", 500, 11, 510, 20),
                                          word("d", 30, 0, 40, 8), word("c", 20, 11, 25, 20),
                                          word("up", 900, -1, 910, 5)};
  struct ReadCase {
    double scale;
    std::vector<std::size_t> want;
  } reading[] = {
      // Band 12: y1 -1 is row -1; 0 and 11 share row 0; 12 starts row 1.
      {1.0, {4, 3, 2, 1, 0}},
      // Band 15 at 120 DPI: 0, 11 and 12 share one row.
      {1.25, {4, 0, 3, 2, 1}},
  };
  // Within a band the left edge decides. At 1.0 band 0 holds x = 20, 30 and 500, giving 3, 2, 1;
  // at 1.25 word 0 joins them with x = 0 and moves to their front.
  for (const ReadCase& c : reading) {
    std::vector<std::size_t> order = {0, 1, 2, 3, 4};
    word_reading_order(order, words, c.scale);
    EXPECT_EQ(order, c.want) << c.scale;
  }

  std::vector<std::size_t> by_left = {0, 1, 2, 3};
  left_edge_order(by_left, words);
  EXPECT_EQ(by_left, (std::vector<std::size_t>{0, 3, 2, 1}));

  // The areas are 100, 100, 400 and 100, so index 2 leads and the three equal ones keep their
  // order.
  const std::vector<CandidateBox> icons = {{0, 0, 10, 10}, {0, 0, 20, 5}, {5, 5, 25, 25}, {-10, -10, 0, 0}};
  std::vector<std::size_t> largest = {0, 1, 2, 3};
  largest_first_order(largest, std::span<const CandidateBox>(icons));
  EXPECT_EQ(largest, (std::vector<std::size_t>{2, 0, 1, 3}));
}

MatchEntry entry(std::string label, std::string role, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                 std::int64_t y2) {
  return MatchEntry{std::move(label), std::move(role), x1, y1, x2, y2};
}

// Shifts the box without resizing it, so the centre and the edges move by the same amounts.
MatchEntry moved(const MatchEntry& e, std::int64_t dx, std::int64_t dy) {
  return entry(e.label, e.role, e.x1 + dx, e.y1 + dy, e.x2 + dx, e.y2 + dy);
}

// Each result holds the index of the matched previous element, or -1, and whether the box counts
// as unchanged. Distance is the sum of the horizontal and vertical moves of the centre: (8, 4)
// gives 12. Current elements choose in list order and a previous one can be taken once. In the
// sharing case the second element is 3 from index 0, but that is taken, so it gets index 1 at
// distance 5.
TEST(MatchPreviousElements, RadiusToleranceAndLabels) {
  const MatchEntry ok = entry("OK", "button", 100, 100, 160, 124);
  struct Case {
    const char* name;
    std::vector<MatchEntry> previous;
    std::vector<MatchEntry> current;
    double scale;
    std::vector<ElementMatch> want;
  } cases[] = {
      {"moved by (8, 4): distance 12 is matched, edges moved by 8 are not the same box",
       {ok},
       {moved(ok, 8, 4)},
       1.0,
       {{0, false}}},
      {"moved by (8, 5): distance 13 is too far", {ok}, {moved(ok, 8, 5)}, 1.0, {{-1, false}}},
      {"edges moved by up to 6 keep the box",
       {ok},
       {entry("OK", "button", 106, 94, 166, 130)},
       1.0,
       {{0, true}}},
      {"one edge moved by 7 clears it", {ok}, {entry("OK", "button", 100, 100, 167, 124)}, 1.0, {{0, false}}},
      {"at 192 DPI the radius is 16 and the tolerance 8", {ok}, {moved(ok, 8, 8)}, 2.0, {{0, true}}},
      {"another label never matches",
       {ok},
       {entry("Cancel", "button", 100, 100, 160, 124)},
       1.0,
       {{-1, false}}},
      {"the label decides, not the role", {ok}, {entry("OK", "text", 100, 100, 160, 124)}, 1.0, {{0, true}}},
      {"two current elements share out the previous ones",
       {ok, moved(ok, 0, 8)},
       {moved(ok, 0, 2), moved(ok, 0, 3)},
       1.0,
       {{0, true}, {1, true}}},
      {"the second of two current elements finds none left",
       {ok},
       {moved(ok, 0, 2), moved(ok, 0, 3)},
       1.0,
       {{0, true}, {-1, false}}},
      {"the nearest wins, the first on a tie",
       {moved(ok, 6, 0), moved(ok, -4, 0), moved(ok, 4, 0)},
       {ok},
       1.0,
       {{1, true}}},
      {"unnamed elements match only the same role",
       {entry("", "icon", 10, 10, 30, 30), entry("", "icon", 12, 10, 32, 30)},
       {entry("", "control", 10, 10, 30, 30), entry("", "icon", 10, 10, 30, 30)},
       1.0,
       {{-1, false}, {0, true}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_previous_elements(c.previous, c.current, c.scale), c.want) << c.name;
  }
}

}  // namespace
}  // namespace talvoro::compose
