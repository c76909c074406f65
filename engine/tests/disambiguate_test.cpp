/*
 * Checks how elements that share a name are told apart by adding nearby text to it. Each test
 * builds a flat list in which the number after the name is the depth, so an element's ancestors
 * are the shallower ones before it, and compares the names that come back at the same positions. A
 * label is looked for beside the element on its row, then above it; where labels are missing or
 * equal, the names of ancestors serve instead. If those do not differ either, the name stays as it
 * was.
 */
#include "filters/disambiguate.h"

#include <gtest/gtest.h>

#include "element_builder.h"

namespace talvoro::filters {
namespace {

using testing::El;
using testing::names_of;
using List = std::vector<uia::RawElement>;
using Names = std::vector<std::string>;

// Makes a strip 20 pixels high, as left, top, right, bottom. Tests place rows at least 30 apart,
// so strips of different rows do not overlap vertically.
uia::Rect row(int y, int left, int right) {
  return {left, y, right, y + 20};
}

TEST(Disambiguate, LabelsBesideOnTheRow) {
  List list = {El("list", "Files", 1, {0, 0, 500, 300})};
  const char* files[] = {"a.txt", "b.txt", "c.txt"};
  for (int i = 0; i < 3; ++i) {
    list.push_back(El("text", files[i], 2, row(i * 30, 0, 100)));
    list.push_back(El("button", "Delete", 2, row(i * 30, 150, 220)));
  }
  // Each button starts 50 pixels right of its text, well within reach. The texts differ already,
  // so they keep their names.
  EXPECT_EQ(names_of(disambiguate_names(list)), (Names{"Files", "a.txt", "Delete (a.txt)", "b.txt",
                                                       "Delete (b.txt)", "c.txt", "Delete (c.txt)"}));
}

TEST(Disambiguate, LabelsAbove) {
  List list = {El("pane", "Addresses", 1, {0, 0, 500, 300}), El("text", "Home", 2, {0, 0, 80, 20}),
               El("link", "Edit", 2, {0, 30, 40, 50}), El("text", "Work", 2, {0, 100, 80, 120}),
               El("link", "Edit", 2, {10, 150, 40, 170})};
  EXPECT_EQ(names_of(disambiguate_names(list)),
            (Names{"Addresses", "Home", "Edit (Home)", "Work", "Edit (Work)"}));
  // 60 pixels above a 20-pixel link is more than twice its height.
  list[4].rect = {10, 181, 40, 201};
  // The label ends at 120 and the link now starts at 181, against 150 before, so the gap exceeds
  // the limit of 40. The pane is shared by both links and cannot tell them apart either, so the
  // name stays bare.
  EXPECT_EQ(names_of(disambiguate_names(list))[4], "Edit");
}

TEST(Disambiguate, EqualLabelsFallBackToAncestors) {
  List shared = {El("pane", "Box", 1, {0, 0, 500, 300}), El("text", "Home", 2, row(0, 0, 80)),
                 El("button", "Go", 2, row(0, 100, 140)), El("text", "HOME", 2, row(30, 0, 80)),
                 El("button", "Go", 2, row(30, 100, 140))};
  // "Home" and "HOME" count as equal, since labels are compared without regard to case, and both
  // buttons sit in the same pane.
  EXPECT_EQ(names_of(disambiguate_names(shared))[2], "Go");
  List apart = {El("pane", "Left", 1, {0, 0, 200, 300}), El("text", "Home", 2, row(0, 0, 80)),
                El("button", "Go", 2, row(0, 100, 140)), El("pane", "Right", 1, {200, 0, 400, 300}),
                El("text", "HOME", 2, row(0, 200, 280)), El("button", "Go", 2, row(0, 300, 340))};
  Names names = names_of(disambiguate_names(apart));
  EXPECT_EQ(names[2], "Go (Left)");
  EXPECT_EQ(names[5], "Go (Right)");
}

TEST(Disambiguate, LabelHoldingTheNameReplacesIt) {
  List list = {El("pane", "P", 1, {0, 0, 500, 300}), El("text", "Save  copy", 2, row(0, 0, 80)),
               El("button", "Save", 2, row(0, 100, 140)), El("text", "Publish", 2, row(30, 0, 80)),
               El("button", "Save", 2, row(30, 100, 140))};
  Names names = names_of(disambiguate_names(list));
  // The label already contains "Save", so it becomes the whole name, with its double space reduced
  // to one. "Publish" does not contain it and goes in brackets.
  EXPECT_EQ(names[2], "Save copy");
  EXPECT_EQ(names[4], "Save (Publish)");
}

TEST(Disambiguate, LongLabelIsCut) {
  std::string long_label(45, 'x');
  List list = {El("pane", "P", 1, {0, 0, 500, 300}), El("text", long_label, 2, row(0, 0, 80)),
               El("button", "Go", 2, row(0, 100, 140)), El("text", "short", 2, row(30, 0, 80)),
               El("button", "Go", 2, row(30, 100, 140))};
  // The label is cut from 45 characters to 40, with nothing added to mark the cut.
  EXPECT_EQ(names_of(disambiguate_names(list))[2], "Go (" + std::string(40, 'x') + ")");
}

TEST(Disambiguate, NeverLabelledByButtonsMenuItemsOrRepeatedKeys) {
  List list = {El("pane", "P", 1, {0, 0, 600, 300}),    El("text", "one", 2, row(0, 0, 40)),
               El("menuitem", "m", 2, row(0, 40, 60)),  El("button", "b", 2, row(0, 60, 80)),
               El("link", "More", 2, row(0, 80, 100)),  El("button", "Go", 2, row(0, 120, 160)),
               El("text", "two", 2, row(30, 0, 40)),    El("link", "More", 2, row(30, 80, 100)),
               El("button", "Go", 2, row(30, 120, 160))};
  Names names = names_of(disambiguate_names(list));
  // Going left from the button, the search passes "More", which is itself a repeated name, then
  // the button and the menu item, and reaches the text that ends at 40, a gap of 80.
  EXPECT_EQ(names[5], "Go (one)");
  EXPECT_EQ(names[8], "Go (two)");
  EXPECT_EQ(names[4], "More (one)");
}

TEST(Disambiguate, FarLabelEndsTheSearch) {
  // The text ends 130 pixels left of a 20-pixel button: beyond max(60, 120).
  List list = {El("pane", "A", 1, {0, 0, 600, 100}),    El("text", "x", 2, row(0, 0, 20)),
               El("button", "Go", 2, row(0, 150, 190)), El("pane", "B", 1, {0, 100, 600, 200}),
               El("text", "y", 2, row(100, 0, 20)),     El("button", "Go", 2, row(100, 150, 190))};
  Names names = names_of(disambiguate_names(list));
  // The text is the only candidate on the row and lies too far away, so the panes, which differ,
  // supply the labels.
  EXPECT_EQ(names[2], "Go (A)");
  EXPECT_EQ(names[5], "Go (B)");
}

TEST(Disambiguate, SwitchAndButton) {
  // The two elements have no label and no ancestor, so only their states can separate them. An
  // element with "checked" or "unchecked" counts as a switch.
  auto run = [](std::vector<std::string> first, std::vector<std::string> second) {
    El a("button", "Wi-Fi", 1, row(0, 0, 50)), b("button", "Wi-Fi", 1, row(40, 0, 50));
    for (auto& s : first) a.state(s);
    for (auto& s : second) b.state(s);
    return names_of(disambiguate_names({a, b}));
  };
  // When one of the pair is a switch and the other is not, the other gets the arrow, whichever
  // comes first. Two switches stay alike, and so does a pair whose plain button is disabled.
  EXPECT_EQ(run({"checked"}, {}), (Names{"Wi-Fi", "Wi-Fi \u203A"}));
  EXPECT_EQ(run({}, {"unchecked"}), (Names{"Wi-Fi \u203A", "Wi-Fi"}));
  EXPECT_EQ(run({"checked"}, {"focus"}), (Names{"Wi-Fi", "Wi-Fi \u203A"}));
  EXPECT_EQ(run({"checked"}, {"disabled"}), (Names{"Wi-Fi", "Wi-Fi"}));
  EXPECT_EQ(run({"checked"}, {"unchecked"}), (Names{"Wi-Fi", "Wi-Fi"}));
}

TEST(Disambiguate, NonCandidatesKeepTheirNames) {
  List list = {El("pane", "P", 1), El("text", "Total", 2), El("text", "Total", 2), El("cell", "1", 2),
               El("cell", "1", 2), El("image", "logo", 2), El("image", "logo", 2)};
  // Texts, cells and images keep repeated names, so the output has to match the input exactly.
  EXPECT_EQ(names_of(disambiguate_names(list)), names_of(list));
}

TEST(Disambiguate, OwnNameTextPassedOverOnce) {
  List list = {El("pane", "P", 1, {0, 0, 500, 300}),   El("text", "Label", 2, row(0, 0, 40)),
               El("text", "Open", 2, row(0, 45, 80)),  El("button", "Open", 2, row(0, 100, 140)),
               El("text", "Other", 2, row(30, 0, 40)), El("button", "Open", 2, row(30, 100, 140))};
  Names names = names_of(disambiguate_names(list));
  // The nearest text only repeats the button's own name and would add nothing, so the search moves
  // on to "Label", which ends 60 pixels to the left.
  EXPECT_EQ(names[3], "Open (Label)");
  EXPECT_EQ(names[5], "Open (Other)");
}

}  // namespace
}  // namespace talvoro::filters
