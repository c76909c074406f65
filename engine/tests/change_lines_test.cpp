/*
 * Tests the lines of text that report added, removed and moved elements. Elements builds the
 * current records and hands out pointers to them through list(), the form the line functions take.
 * For moves, the Moves fixture also keeps an older copy of each element, and run() wraps those
 * copies in a lookup just before calling diff_window_moves, so a test must add its elements first.
 * The expected strings pin the grouping limits, the order of the lines and their exact wording.
 */
#include "map/change_lines.h"

#include <gtest/gtest.h>

#include <deque>

namespace talvoro::map {
namespace {

using Lines = std::vector<std::string>;

// The records live in a deque because adding at its end leaves earlier records where they are; a
// vector could move them and leave the pointers in list_ and the references from add() dangling. A
// copied Elements would still point into the original's store.
class Elements {
 public:
  ElementRecord& add(std::string id, std::string role, std::string name, MapRect rect = {0, 0, 10, 10},
                     std::int64_t depth = 1, WindowHandle window = 1) {
    ElementRecord& e = store_.emplace_back();
    e.id = std::move(id);
    e.source = "uia";
    e.role = std::move(role);
    e.name = std::move(name);
    e.rect = rect;
    e.depth = depth;
    e.window = window;
    // Both flags follow from the role alone. A "tab" or "row" gets neither, so a test that needs
    // other flags has to set them on the returned record.
    e.interactive = e.role == "button" || e.role == "checkbox";
    e.container = e.role == "list";
    list_.push_back(&e);
    return e;
  }
  const std::vector<const ElementRecord*>& list() const { return list_; }

 private:
  std::deque<ElementRecord> store_;
  std::vector<const ElementRecord*> list_;
};

TEST(DiffWindowLines, RunsOfItemsNeedSixInOneWindow) {
  Elements six, five, spread;
  for (int i = 1; i <= 6; ++i) six.add("1." + std::to_string(i), "listitem", "Item " + std::to_string(i));
  for (int i = 1; i <= 5; ++i) five.add("1." + std::to_string(i), "listitem", "Item " + std::to_string(i));
  // Three items each in windows 1 and 2: the total is six, but neither window reaches six, so no
  // run is formed.
  for (int i = 1; i <= 6; ++i) spread.add("1." + std::to_string(i), "listitem", "I", {}, 1, i <= 3 ? 1 : 2);
  EXPECT_EQ(
      diff_window_lines(six.list()),
      (Lines{"+ 6 listitem: \"Item 1\" 1.1, \"Item 2\" 1.2, \"Item 3\" 1.3, \"Item 4\" 1.4, \"Item 5\" 1.5, "
             "\"Item 6\" 1.6"}));
  EXPECT_EQ(diff_window_lines(five.list()).size(), 5u);
  EXPECT_EQ(diff_window_lines(spread.list()).size(), 6u);

  Elements long_run;
  // 45 tabs pass the limit of items shown: 40 are listed and 45 - 40 = 5 are counted as more.
  for (int i = 1; i <= 45; ++i) long_run.add("1." + std::to_string(i), "tab", "T");
  std::string line = diff_window_lines(long_run.list()).at(0);
  EXPECT_EQ(line.substr(0, 10), "+ 45 tab: ");
  EXPECT_TRUE(line.ends_with("\"T\" 1.40, … 5 more")) << line;
}

TEST(DiffWindowLines, ListContainerRowAndUnnamedGroups) {
  Elements e;
  e.add("1.1", "list", "Files", {0, 0, 200, 300}, 1);
  for (int i = 2; i <= 7; ++i) {
    // Depth 2 after the list at depth 1 puts these items inside it. Of their two states the line
    // shows just "selected".
    e.add("1." + std::to_string(i), "listitem", "f" + std::to_string(i), {}, 2).states = {"selected",
                                                                                          "focusable"};
  }
  e.add("1.8", "text", "note", {}, 2);
  e.add("1.9", "text", "note", {}, 2);
  // Back at depth 1, the row ends the list's contents. Its line leaves out what its own name
  // already says, the checkbox's "Ann" and the cell "Invoice Ann", and keeps "3 May".
  e.add("1.10", "row", "Invoice Ann", {0, 0, 100, 20}, 1);
  e.add("1.11", "checkbox", "Ann", {0, 0, 10, 10}, 2).states = {"checked"};
  e.add("1.12", "cell", "Invoice Ann", {}, 2);
  e.add("1.13", "cell", "3 May", {}, 2);
  // The nameless group gives each button's id and centre instead of a name, here 10,10 from a 20 x
  // 20 box.
  for (int i = 14; i <= 19; ++i) e.add("1." + std::to_string(i), "button", "", {0, 0, 20, 20}, 1);
  Lines lines = diff_window_lines(e.list());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "+ 1.1 list \"Files\" @100,150 200x300 — 6 items: \"f2\" 1.2 [selected], \"f3\" 1.3 [selected], "
            "\"f4\" 1.4 "
            "[selected], \"f5\" 1.5 [selected], \"f6\" 1.6 [selected], \"f7\" 1.7 [selected] (+2 other "
            "elements inside)");
  EXPECT_EQ(lines[1], "+ 1.10 row \"Invoice Ann\" @50,10 -> 1.11 checkbox checked · \"3 May\"");
  EXPECT_EQ(lines[2],
            "+ 6 unnamed button: 1.14@10,10 1.15@10,10 1.16@10,10 1.17@10,10 1.18@10,10 1.19@10,10");
}

TEST(DiffRemovedLines, NamedThenUnnamedCounts) {
  std::vector<RemovedEntry> removed = {{"1.1", "image", ""},
                                       {"1.2", "button", "OK"},
                                       {"1.3", "pane", ""},
                                       {"1.4", "image", ""},
                                       {"1.5", "image", ""}};
  // "OK" comes first though an unnamed image precedes it in the input; the unnamed entries are
  // counted by role.
  EXPECT_EQ(diff_removed_lines(removed),
            (Lines{"- 1.2 button \"OK\"", "- 3 unnamed image gone (covered or re-created)",
                   "- 1 unnamed pane gone"}));
}

class Moves : public ::testing::Test {
 protected:
  // Adds an element now at `now` that was at `before` in the map `since`.
  ElementRecord& moved(std::string id, MapRect before, MapRect now, WindowHandle w = 7) {
    ElementRecord& e = elements.add(id, "button", "B" + id, now, 1, w);
    // The old copy is taken before a test can change e, so a later rename shows up as a difference
    // between the two maps.
    ElementRecord& was = old.emplace_back(e);
    was.rect = before;
    return e;
  }
  Lines run() {
    // The lookups hold a pointer to this local, so it has to outlive the call below.
    MapElements before(old);
    MoveLookups lookups{&before, [](WindowHandle h) { return "w" + std::to_string(h); },
                        [](WindowHandle) { return std::string("Editor"); }};
    return diff_window_moves(windows, elements.list(), lookups);
  }
  Elements elements;
  std::vector<ElementRecord> old;
  std::vector<ListedWindow> windows = {{"w7", "Editor", "ed.exe", "", 7, {100, 50, 900, 650}, false, true}};
};

TEST_F(Moves, AWindowWhoseElementsShiftedGivesOneLine) {
  // The true shift is -2 across and 82 - 200 = -118 down, yet the line says 0,-120: it reports a
  // rounded shift.
  for (int i = 0; i < 20; ++i) moved(std::to_string(i), {0, 200, 10, 210}, {-2, 82, 8, 92});
  EXPECT_EQ(run(),
            (Lines{"~ window w7 \"Editor\": 20 elements moved by 0,-120 (window moved, resized or scrolled; "
                   "window now 100,50 800x600); new positions: screen(window=\"w7\")"}));
}

// Five elements go right by 40 and five go down by 40, so no single shift fits the window and the
// line names none. The renamed element gets its own line and is left out of the count of 10.
TEST_F(Moves, SplitShiftsAndRenamedElements) {
  for (int i = 0; i < 5; ++i) moved("a" + std::to_string(i), {0, 0, 10, 10}, {40, 0, 50, 10});
  for (int i = 0; i < 5; ++i) moved("b" + std::to_string(i), {0, 0, 10, 10}, {0, 40, 10, 50});
  ElementRecord& renamed = moved("r", {0, 0, 10, 10}, {8, 0, 18, 10});
  renamed.name = "Renamed";
  Lines lines = run();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "~ r button \"Renamed\" @13,5");
  EXPECT_EQ(lines[1],
            "~ window w7 \"Editor\": 10 elements found at slightly other places (re-read from pixels; "
            "the window did not move); new positions: screen(window=\"w7\")");
}

TEST_F(Moves, FewMovedOrNoHistoryListEachElement) {
  // Four moved elements are too few for a summary line. With a null older map they are listed one
  // by one as well.
  for (int i = 0; i < 4; ++i) moved(std::to_string(i), {0, 0, 10, 10}, {40, 0, 50, 10});
  EXPECT_EQ(run().size(), 4u);
  MoveLookups none{nullptr, [](WindowHandle) { return std::string(); },
                   [](WindowHandle) { return std::string(); }};
  EXPECT_EQ(diff_window_moves(windows, elements.list(), none).size(), 4u);
}

}  // namespace
}  // namespace talvoro::map
