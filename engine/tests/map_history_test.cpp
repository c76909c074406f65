#include "map/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace talvoro::map {
namespace {

// One shared window numbering, as the window list and the map use.
struct WindowIds {
  std::map<WindowHandle, std::string> ids;
  std::uint64_t counter = 0;
  WindowIdFor give() {
    return [this](WindowHandle h) {
      auto& id = ids[h];
      if (id.empty()) id = "w" + std::to_string(++counter);
      return id;
    };
  }
  WindowIdLookup lookup() {
    return [this](WindowHandle h) {
      auto it = ids.find(h);
      return it == ids.end() ? std::string() : it->second;
    };
  }
};

ScannedElement element(std::string key, std::string name, WindowHandle window = 100,
                       std::string source = "uia", MapRect rect = {0, 0, 10, 10}) {
  ScannedElement e;
  e.key = std::move(key);
  e.role = source == "ocr" ? "ocr" : "button";
  e.name = std::move(name);
  e.source = std::move(source);
  e.rect = rect;
  e.window = window;
  return e;
}

std::vector<ScannedWindow> windows(std::initializer_list<WindowHandle> handles) {
  std::vector<ScannedWindow> out;
  for (WindowHandle h : handles)
    out.push_back(ScannedWindow{"title", "app.exe", "", h, {}, false, false, true});
  return out;
}

class Commit : public ::testing::Test {
 protected:
  std::vector<std::string> commit(std::vector<ScannedElement> elements, WindowHandle fg = 100,
                                  std::initializer_list<WindowHandle> wins = {100}) {
    return commit_scan(state, windows(wins), std::move(elements), fg, ids.give(), ids.lookup());
  }
  MapHistory state;
  WindowIds ids;
};

TEST_F(Commit, FirstCommitGivesSeqOneAndStableIds) {
  EXPECT_EQ(state.seq, 0u);
  EXPECT_FALSE(changes_since(state, 0).has_value());
  auto first = commit({element("a", "OK"), element("b", "Cancel"), element("t1", "Hello", 100, "ocr"),
                       element("v1", "", 100, "vision")});
  EXPECT_EQ(first, (std::vector<std::string>{"1.1", "1.2", "1.t3", "1.v4"}));
  EXPECT_EQ(state.seq, 1u);
  EXPECT_EQ(state.windows.at(0).id, "w1");

  // The same map with the same foreground window: same ids, no new snapshot.
  EXPECT_EQ(commit({element("a", "OK"), element("b", "Cancel"), element("t1", "Hello", 100, "ocr"),
                    element("v1", "", 100, "vision")}),
            first);
  EXPECT_EQ(state.seq, 1u);
  EXPECT_EQ(changes_since(state, 1), R"({"added":[],"removed":[],"changed":[]})");

  // Only the foreground window differs: a new snapshot.
  commit({element("a", "OK"), element("b", "Cancel"), element("t1", "Hello", 100, "ocr"),
          element("v1", "", 100, "vision")},
         200, {100, 200});
  EXPECT_EQ(state.seq, 2u);
}

TEST_F(Commit, ChangesListAddedRemovedAndChanged) {
  commit({element("a", "OK"), element("b", "Cancel"), element("c", "Help")});
  ScannedElement moved = element("a", "OK", 100, "uia", {5, 5, 15, 15});
  auto ids2 = commit({moved, element("c2", "Help"), element("d", "Next")});
  EXPECT_EQ(ids2, (std::vector<std::string>{"1.1", "1.4", "1.5"}));
  EXPECT_EQ(
      changes_since(state, 1),
      R"({"added":["1.4","1.5"],"removed":[["1.2","button","Cancel"],["1.3","button","Help"]],"changed":["1.1"]})");
}

TEST_F(Commit, ElementOfAWindowWithoutIdGetsZero) {
  auto ids1 = commit({element("x", "orphan", 999)});
  EXPECT_EQ(ids1, (std::vector<std::string>{"0.1"}));
}

TEST_F(Commit, HistoryKeepsSixtyFourSnapshots) {
  for (int i = 0; i < 65; ++i) commit({element("k" + std::to_string(i), "n")});
  EXPECT_EQ(state.seq, 65u);
  EXPECT_EQ(state.history.size(), 64u);
  EXPECT_FALSE(changes_since(state, 1).has_value());
  EXPECT_TRUE(changes_since(state, 2).has_value());
}

TEST_F(Commit, KeyTableIsPrunedOnlyAtItsBound) {
  // A key that leaves and returns keeps its id below the bound.
  commit({element("a", "A")});
  commit({element("b", "B")});
  EXPECT_EQ(commit({element("a", "A")}), (std::vector<std::string>{"1.1"}));

  std::vector<ScannedElement> many;
  for (std::size_t i = 0; i < kElementKeyPruneAt; ++i) many.push_back(element("m" + std::to_string(i), "m"));
  commit(std::move(many));
  commit({element("z", "Z")});  // table was at the bound: only the new map's keys stay
  EXPECT_EQ(state.element_ids.size(), 1u);
  auto again = commit({element("a", "A")});
  EXPECT_NE(again.at(0), "1.1");
}

TEST_F(Commit, PruningKeepsTheTreeIdsOfWindowsNotRead) {
  // Window 100 (w1) has tree elements and OCR text, window 200 (w2) tree elements.
  std::vector<ScannedElement> many;
  for (std::size_t i = 0; i < kElementKeyPruneAt; ++i) many.push_back(element("m" + std::to_string(i), "m"));
  many.push_back(element("t", "Text", 100, "ocr"));
  many.push_back(element("x", "X", 200));
  auto first = commit(std::move(many), 100, {100, 200});
  // Neither window's tree was read this time: only OCR text of w1 is in the map.
  commit_scan(state, windows({100, 200}), {element("t2", "Other", 100, "ocr")}, 100, ids.give(), ids.lookup(),
              {100, 200});
  EXPECT_EQ(state.element_ids.size(), kElementKeyPruneAt + 2);  // the old OCR key is gone
  auto read_again = commit({element("m7", "m"), element("x", "X", 200)}, 100, {100, 200});
  EXPECT_EQ(read_again, (std::vector<std::string>{first[7], first.back()}));
}

TEST(FindElementNear, MatchesWithinManhattanDistanceInclusive) {
  std::vector<ElementRecord> elements(3);
  elements[0] = {"1.t1", "ocr", "ocr", "Save", "", {}, {0, 0, 20, 10}, 1};     // centre (10, 5)
  elements[1] = {"1.t2", "ocr", "ocr", "Save", "", {}, {100, 0, 120, 10}, 1};  // centre (110, 5)
  elements[2] = {"1.3", "uia", "ocr", "Save", "", {}, {0, 0, 20, 10}, 1};      // another source
  EXPECT_EQ(find_element_near(elements, "ocr", "ocr", "Save", 30, 5, 20.0).size(), 1u);
  EXPECT_EQ(find_element_near(elements, "ocr", "ocr", "Save", 31, 5, 20.0).size(), 0u);
  EXPECT_EQ(find_element_near(elements, "ocr", "ocr", "Save", 60, 5, 50.0).size(), 2u);
  EXPECT_EQ(find_element_near(elements, "ocr", "ocr", "Save", 10, 5, std::nan("")).size(), 0u);
  MapRect odd{-3, -3, 0, 0};
  EXPECT_EQ(odd.center_x(), -2);
}

}  // namespace
}  // namespace talvoro::map

namespace talvoro::map {
namespace {

TEST(MapElements, IndexByIdWhereTheLastOfEqualIdsWins) {
  std::vector<ElementRecord> list(4);
  list[0].id = "1.1", list[0].name = "first";
  list[1].id = "1.2";
  list[2].id = "1.1", list[2].name = "again";
  list[3].id = "2.t1";
  MapElements elements(std::move(list));
  EXPECT_EQ(elements.distinct_ids(), 3u);
  ASSERT_NE(elements.find("1.1"), nullptr);
  EXPECT_EQ(elements.find("1.1")->name, "again");
  EXPECT_NE(elements.find("2.t1"), nullptr);
  EXPECT_EQ(elements.find("1.3"), nullptr);
  EXPECT_EQ(MapElements().find("1.1"), nullptr);
  EXPECT_EQ(MapElements(std::vector<ElementRecord>{}).find(""), nullptr);
}

}  // namespace
}  // namespace talvoro::map
