/*
 * Checks the text rules and the tree links by themselves, then runs filter_elements on small
 * hand-built lists and compares what is left. A list is flat and in walking order: depth alone
 * says which element lies under which, and the rectangles say what lies inside what on screen.
 * Many tests pair a list that gets shortened with a near miss that must stay whole, so loosening a
 * rule fails as surely as breaking it.
 */
#include "filters/element_filters.h"

#include <gtest/gtest.h>

#include "element_builder.h"
#include "filters/text_rules.h"

namespace talvoro::filters {
namespace {

using testing::El;
using testing::names_of;
using List = std::vector<RawElement>;

TEST(SplitUrl, Parts) {
  struct Case {
    std::string text, scheme, host, path, query, fragment;
  };
  for (const Case& c : std::vector<Case>{
           {"https://example.org/a/b?x=1#top", "https", "example.org", "/a/b", "x=1", "top"},
           {"HTTP://Example.org", "http", "Example.org", "", "", ""},
           {"http://user:pw@h:8080/p", "http", "user:pw@h:8080", "/p", "", ""},
           {"mailto:someone@example.org", "mailto", "", "someone@example.org", "", ""},
           {"1http://h/p", "", "", "1http://h/p", "", ""},
           {":x", "", "", ":x", "", ""},
           {"a?b#c?d", "", "", "a", "b", "c?d"},
       }) {
    UrlParts p = split_url(c.text);
    EXPECT_EQ(p.scheme, c.scheme) << c.text;
    EXPECT_EQ(p.host, c.host) << c.text;
    EXPECT_EQ(p.path, c.path) << c.text;
    EXPECT_EQ(p.query, c.query) << c.text;
    EXPECT_EQ(p.fragment, c.fragment) << c.text;
  }
}

// The cases stand on both sides of each limit: three capital letters pass and four fail, seven
// digits pass and eight fail. The quotes and exactly one blank are required, and nothing may
// follow the digits.
TEST(IsCellAddress, Forms) {
  for (auto [text, want] : std::vector<std::pair<std::string, bool>>{{"\"B\" 12", true},
                                                                     {"\"XFD\" 1048576", true},
                                                                     {"\"ABCD\" 1", false},
                                                                     {"\"B\" 12345678", false},
                                                                     {"\"b\" 12", false},
                                                                     {"\"B\"  12", false},
                                                                     {"\"B\" ", false},
                                                                     {"B 12", false},
                                                                     {"\"B\" 12 ", false}})
    EXPECT_EQ(is_cell_address(text), want) << text;
}

// A parent is the nearest earlier element of smaller depth, and an end is the index just past the
// last descendant. "b" has depth 3 directly after depth 1; the skipped level does no harm and its
// parent is index 0. "d" at depth 2 closes both "b" and "c", so their ends are 3.
TEST(TreeLinks, ParentsAndEnds) {
  List list = {El("pane", "a", 1), El("button", "b", 3), El("text", "c", 4), El("text", "d", 2),
               El("button", "e", 1)};
  TreeLinks links = tree_links(list);
  EXPECT_EQ(links.parents, (std::vector<std::size_t>{kNoParent, 0, 1, 0, kNoParent}));
  EXPECT_EQ(links.ends, (std::vector<std::size_t>{4, 3, 3, 4, 5}));
}

// Runs of white space, the no-break space included, become one blank and vanish at the ends. The
// Greek case needs lowering that knows the position in the word: a capital sigma at the end turns
// into the final form U+03C2, not U+03C3.
TEST(NormalizeText, FoldsAndLowers) {
  EXPECT_EQ(normalize_text("  Hello \t  World\u00A0 "), "hello world");
  EXPECT_EQ(normalize_text("\u041F\u0420\u0418\u0412\u0415\u0422"), "\u043F\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(normalize_text("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
}

// A list of one element skips the cleaning altogether: the direction mark in the name and the full
// link address both stay. Tests of a cleaning rule therefore need at least two elements.
TEST(FilterElements, ShortListsComeBackUnchanged) {
  EXPECT_TRUE(filter_elements({}).empty());
  List one = {El("link", "\u200EHome", 1).value("https://example.org/a?b=1")};
  List out = filter_elements(one);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "\u200EHome");
  EXPECT_EQ(*out[0].value, "https://example.org/a?b=1");
}

TEST(FilterElements, DirectionMarksRemoved) {
  List out =
      filter_elements({El("button", "\u200FSave\u2066", 1), El("edit", "Name", 1).value("\u202Ax\u202E")});
  EXPECT_EQ(out[0].name, "Save");
  EXPECT_EQ(*out[1].value, "x");
}

std::string link_value(const std::optional<std::string>& page, const std::string& link) {
  List list;
  if (page) list.push_back(El("doc", "Page", 1, {0, 0, 800, 600}).value(*page));
  list.push_back(El("link", "Go", 2).value(link));
  list.push_back(El("button", "Other", 2, {0, 100, 100, 120}));
  for (const auto& e : filter_elements(list))
    if (e.role == "link") return e.value.value_or("<none>");
  return "<gone>";
}

TEST(FilterElements, LinkAddresses) {
  // The two lengths stand on either side of the limit for a query: 40 characters are kept, 41 give
  // way to an ellipsis. A fragment of 41 characters stays whole.
  std::string q40(40, 'q'), q41(41, 'q');
  struct Case {
    std::optional<std::string> page;
    std::string link, want;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "http://example.org", "example.org/"},
           {"http://example.org/x", "http://example.org", "/"},
           {"https://other.net/", "https://www.example.org", "example.org/"},
           {"https://example.org/a?b=1", "https://example.org/a?b=1#top", "#top"},
           {"https://example.org/a?b=1", "https://example.org/c", "/c"},
           {"https://example.org/a?b=1", "https://example.org/a?b=1", "/a?b=1"},
           {"https://example.org/a", "https://www.example.org/a#b", "example.org/a#b"},
           {std::nullopt, "https://h.io/p?" + q40, "h.io/p?" + q40},
           {std::nullopt, "https://h.io/p?" + q41, "h.io/p?\u2026"},
           {std::nullopt, "https://h.io/p#" + q41, "h.io/p#" + q41},
           {std::nullopt, "mailto:someone@example.org", "mailto:someone@example.org"},
           {std::nullopt, "https://www.", "/"},
       })
    EXPECT_EQ(link_value(c.page, c.link), c.want) << c.link;
}

// The text "Report" repeats the item's name apart from case and adds nothing; "2 KB" is new and
// becomes the item's value. Both texts then leave the list, so four elements become two.
TEST(FilterElements, ItemRowFoldsItsColumns) {
  uia::Rect row{0, 0, 400, 20};
  List list = {El("list", "Files", 1, {0, 0, 400, 200}), El("item", "report", 2, row),
               El("text", "Report", 3, {0, 0, 200, 20}), El("text", "2 KB", 3, {200, 0, 400, 20})};
  List out = filter_elements(list);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "report");
  EXPECT_EQ(out[1].value, "2 KB");

  // A value the item already has is not overwritten, yet the columns are folded away all the same.
  list[1].value = "kept";
  out = filter_elements(list);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].value, "kept");

  // Named edits give "name: text"; parts join with a middle dot.
  List edits = {El("list", "L", 1, {0, 0, 400, 200}), El("item", "row", 2, row),
                El("edit", "Size", 3, {0, 0, 200, 20}).value(" 2 KB "),
                El("edit", "", 3, {200, 0, 400, 20}).value("x")};
  out = filter_elements(edits);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].value, "Size: 2 KB \u00B7 x");
}

// Three near misses, each of which keeps the whole list: a button among the children, a single
// text child, and a second text that starts at y 30, below the row's bottom edge at 20.
TEST(FilterElements, ItemRowNeedsTwoTextChildrenInside) {
  uia::Rect row{0, 0, 400, 20};
  List with_button = {El("list", "L", 1, {0, 0, 400, 200}), El("item", "report", 2, row),
                      El("text", "2 KB", 3, {0, 0, 200, 20}), El("button", "Open", 3, {200, 0, 400, 20})};
  List out = filter_elements(with_button);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FALSE(out[1].value);
  List single = {El("list", "L", 1, {0, 0, 400, 200}), El("item", "report", 2, row),
                 El("text", "2 KB", 3, {0, 0, 200, 20})};
  EXPECT_EQ(filter_elements(single).size(), 3u);
  List outside = {El("list", "L", 1, {0, 0, 400, 200}), El("item", "report", 2, row),
                  El("text", "a", 3, {0, 0, 200, 20}), El("text", "b", 3, {0, 30, 200, 50})};
  EXPECT_EQ(filter_elements(outside).size(), 4u);
}

// An item goes when its name is just the texts below it joined by blanks, here "Inbox" and "5".
// The texts sit under a nameless group, so deeper descendants count as well as children. The name
// "Inbox" covers only part of that content, and the item stays.
TEST(FilterElements, ItemNamedByItsContent) {
  auto list_of = [](std::string item) -> List {
    return {El("list", "L", 1, {0, 0, 400, 200}), El("item", item, 2), El("group", "", 3),
            El("text", "Inbox", 4), El("text", "5", 4, {0, 20, 100, 40})};
  };
  EXPECT_EQ(names_of(filter_elements(list_of("Inbox 5"))), (std::vector<std::string>{"L", "", "Inbox", "5"}));
  EXPECT_EQ(names_of(filter_elements(list_of("Inbox"))),
            (std::vector<std::string>{"L", "Inbox", "", "Inbox", "5"}));
}

// The tab around a button of the same name is dropped, and its "selected" state passes to the
// button so that it isn't lost. A tab inside a tab of the same name is left alone.
TEST(FilterElements, ContainerRepeatingItsControl) {
  List list = {El("tabs", "T", 1), El("tab", "General", 2).state("selected"), El("button", "General", 3)};
  List out = filter_elements(list);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].role, "button");
  EXPECT_EQ(out[1].states, (std::vector<std::string>{"selected"}));

  List same = {El("tabs", "T", 1), El("tab", "General", 2), El("tab", "General", 3)};
  EXPECT_EQ(filter_elements(same).size(), 3u);
}

// Bare column letters and row numbers are dropped only when the list also holds a cell named by an
// address. Each label is added as a cell and as a headeritem, so without that cell all 1 + 6 * 2 =
// 13 elements stay. "ABCD" and "12345678" are one character too long for a label and survive in
// both runs.
TEST(FilterElements, SheetLabels) {
  auto run = [](bool spreadsheet) {
    List list = {El("grid", "Sheet", 1, {0, 0, 800, 600})};
    // The value matters: without it this cell would be dropped itself, as the last check of this
    // test shows.
    if (spreadsheet) list.push_back(El("cell", "\"B\" 12", 2).value("4"));
    for (const char* n : {"C", "AA", "17", "1048576", "ABCD", "12345678"}) {
      list.push_back(El("cell", n, 2));
      list.push_back(El("headeritem", n, 2));
    }
    return names_of(filter_elements(list));
  };
  EXPECT_EQ(run(true),
            (std::vector<std::string>{"Sheet", "\"B\" 12", "ABCD", "ABCD", "12345678", "12345678"}));
  EXPECT_EQ(run(false).size(), 13u);
  // A bare cell address without a value is dropped wherever it is.
  EXPECT_EQ(filter_elements({El("grid", "G", 1), El("cell", "\"A\" 1", 2)}).size(), 1u);
}

// A nameless image that is not interactive goes. An interactive one goes too when it lies on a
// named button, but stays on a nameless pane, where nothing else would speak for it.
TEST(FilterElements, DecorativeImages) {
  uia::Rect button{0, 0, 100, 30}, icon{10, 5, 30, 25};
  EXPECT_EQ(filter_elements({El("pane", "P", 1), El("image", "", 2, icon)}).size(), 1u);
  EXPECT_EQ(filter_elements({El("button", "Send", 1, button), El("image", "", 2, icon).interactive()}).size(),
            1u);
  EXPECT_EQ(filter_elements({El("pane", "", 1, button), El("image", "", 2, icon).interactive()}).size(), 2u);
  // The nearest unmarked earlier element counts too, even when it is no parent.
  EXPECT_EQ(filter_elements({El("text", "Note", 1, button), El("image", "", 1, icon).interactive()}).size(),
            1u);
}

// A text is dropped when an element close by in the list has the same name, whichever of the two
// comes first and whatever the case. The element that is not a text is the one kept, as "ok" in
// the second check shows.
TEST(FilterElements, RepeatedTexts) {
  EXPECT_EQ(names_of(filter_elements({El("button", "OK", 1), El("text", "OK", 1)})),
            (std::vector<std::string>{"OK"}));
  EXPECT_EQ(names_of(filter_elements({El("text", "OK", 1), El("button", "ok", 1)})),
            (std::vector<std::string>{"ok"}));
  // The text stands three places after the group it repeats, which is too far to count as a
  // repeat. In the next list it follows the group directly and is dropped.
  List third = {El("group", "Settings", 1, {0, 0, 300, 300}), El("edit", "A", 2), El("edit", "B", 2),
                El("text", "Settings", 2)};
  EXPECT_EQ(filter_elements(third).size(), 4u);
  List first = {El("group", "Settings", 1, {0, 0, 300, 300}), El("text", "Settings", 2), El("edit", "A", 2)};
  EXPECT_EQ(filter_elements(first).size(), 2u);
  // Two texts of one name are no repeat of each other.
  EXPECT_EQ(filter_elements({El("text", "OK", 1), El("text", "OK", 1)}).size(), 2u);
}

}  // namespace
}  // namespace talvoro::filters
