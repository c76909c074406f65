/*
 * Builds small trees of simulated accessibility elements, walks the window that holds them, and
 * checks which ones come out and with what role, name, value and states. The tests hang elements
 * under `root`, then use walk() for the full result or names() for "role:name" strings. A result
 * has two lists: `live`, which also holds elements the filters reject, and `elements`, the
 * filtered output, whose `live_index` points back into `live`. Expected positions follow the order
 * in which the tree was built, so moving an add() call shifts the indices below it. The scene test
 * loads its window from JSON instead and works on the shared desktop directly.
 */
#include "uia/walk.h"

#include "os/sim/scene.h"
#include "uia_fixture.h"

namespace talvoro::testing {
namespace {

using Names = std::vector<std::string>;

class WalkTest : public UiaDesktop {};

// The scroll bar, its thumb and the separator yield no element of their own, but the walk still
// goes down into the scroll bar, so the button inside it is found.
TEST_F(WalkTest, SkippedRolesStillGiveTheirChildren) {
  auto bar = add(root, kScrollBar, "Vertical", {700, 0, 720, 600});
  add(bar, kButton, "Line up", {700, 0, 720, 20});
  add(bar, kThumb, "Thumb", {700, 30, 720, 60});
  add(root, kSeparator, "", {0, 100, 700, 102});
  auto r = walk();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->elements.size(), 1u);
  EXPECT_EQ(r->elements[0].name, "Line up");
  // The skipped scroll bar still counts as a level: the bar is at depth 1 below the root, so its
  // button is at 2.
  EXPECT_EQ(r->elements[0].depth, 2u);
}

// Both sides must be at least 2 pixels. "Flat" is 11 - 10 = 1 high and "Thin" is 11 - 10 = 1 wide,
// so both go; "Two" is exactly 2 by 2 and stays.
TEST_F(WalkTest, TinyRectanglesAreSkipped) {
  add(root, kButton, "Flat", {10, 10, 100, 11});
  add(root, kButton, "Thin", {10, 20, 11, 40});
  add(root, kButton, "Two", {10, 50, 12, 52});
  EXPECT_EQ(names(), (Names{"button:Two"}));
}

// A text that only repeats its parent's name adds nothing and is dropped; for the first level that
// parent is the root. The second text shows that names are trimmed of outer blanks.
TEST_F(WalkTest, RootNameIsTheParentNameOfTheFirstLevel) {
  add(root, kText, "App", {0, 0, 100, 20});
  add(root, kText, " Status ", {0, 30, 100, 50});
  EXPECT_EQ(names(), (Names{"text:Status"}));
}

// The words come in a fixed order, focus before disabled before the toggle word. One element is
// set up per rule, and the expectations below index them in the order they were added.
TEST_F(WalkTest, StateWordsInOrder) {
  auto box = add(root, kCheckBox, "Wrap", {0, 0, 100, 20});
  box->has_focus = true;
  box->enabled = false;
  box->toggle_state = 2;
  auto menu_item = add(root, kMenuItem, "Bold", {0, 30, 100, 50});
  menu_item->legacy_pattern = true;
  // Without a toggle state, this legacy state is what makes the menu item "checked".
  menu_item->legacy_state = 0x10;
  auto toggled_item = add(root, kMenuItem, "Italic", {0, 60, 100, 80});
  // The same legacy state is set here too, yet the expected word is "unchecked": a toggle state,
  // when there is one, wins over the legacy state.
  toggled_item->toggle_state = 0;
  toggled_item->legacy_pattern = true;
  toggled_item->legacy_state = 0x10;
  auto node = add(root, kTreeItem, "Node", {0, 90, 100, 110});
  // Expand state 3 adds no word, so "selected" stands alone for this node, while state 2 below
  // reads as "expanded".
  node->expand_state = 3;
  node->selected = true;
  auto open = add(root, kTreeItem, "Open", {0, 120, 100, 140});
  open->expand_state = 2;
  auto unreadable = add(root, kButton, "Odd", {0, 150, 100, 170});
  // Two properties that cannot be read leave the single word "disabled": a failed read is not
  // taken as enabled, and it does not add "focus" either.
  unreadable->unreadable = {30010, 30008};
  auto r = walk();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->elements.size(), 6u);
  EXPECT_EQ(r->elements[5].states, (std::vector<std::string>{"disabled"}));
  EXPECT_EQ(r->elements[0].states, (std::vector<std::string>{"focus", "disabled", "mixed"}));
  EXPECT_EQ(r->elements[1].states, (std::vector<std::string>{"checked"}));
  EXPECT_EQ(r->elements[2].states, (std::vector<std::string>{"unchecked"}));
  EXPECT_EQ(r->elements[3].states, (std::vector<std::string>{"selected"}));
  EXPECT_EQ(r->elements[4].states, (std::vector<std::string>{"expanded"}));
}

// A value is reported only when it says something new: one equal to the name and an empty one are
// both left out. For password fields the text itself must not come through, whatever the value
// pattern offers.
TEST_F(WalkTest, ValuesAndPasswords) {
  auto same = add(root, kEdit, "Query", {0, 0, 100, 20});
  same->value_pattern = true;
  same->value = "Query";
  auto empty = add(root, kEdit, "Empty", {0, 30, 100, 50});
  empty->value_pattern = true;
  auto filled = add(root, kEdit, "City", {0, 60, 100, 80});
  filled->value_pattern = true;
  filled->value = "Oslo";

  // Password fields: a field window with text, one without, no window, a hung window.
  os::WindowHandle with_text = add_window(u"x", u"Edit", {0, 0, 1, 1}, 10);
  os::WindowHandle without_text = add_window(u"", u"Edit", {0, 0, 1, 1}, 10);
  os::WindowHandle hung = add_window(u"", u"Edit", {0, 0, 1, 1}, 10);
  os::sim::desktop().with_window(hung, [](os::sim::SimWindow& w) { w.hung = true; });
  // The value pattern of the four fields is the same, so their native windows alone decide the
  // outcome. Only a window that answers with empty text proves the field empty; with no window or
  // a hung one the mask is shown, since emptiness is not known.
  std::optional<os::WindowHandle> windows[] = {with_text, without_text, std::nullopt, hung};
  for (int i = 0; i < 4; ++i) {
    auto p = add(root, kEdit, "Password " + std::to_string(i), {0, 100 + 30 * i, 100, 120 + 30 * i});
    p->value_pattern = true;
    p->password = true;
    p->value = "secret";
    p->native_window = windows[i];
  }
  auto r = walk();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->elements.size(), 7u);
  EXPECT_FALSE(r->elements[0].value);
  EXPECT_FALSE(r->elements[1].value);
  EXPECT_EQ(r->elements[2].value, "Oslo");
  std::optional<std::string> want[] = {"***", std::nullopt, "***", "***"};
  for (int i = 0; i < 4; ++i) {
    // The three plain edits take indices 0 to 2, so password field i is element 3 + i.
    const auto& e = r->elements[3 + i];
    EXPECT_EQ(e.states, (std::vector<std::string>{"password"})) << i;
    EXPECT_EQ(e.value, want[i]) << i;
  }
  // Looks at names as well as values, and at the plain fields too, so the text cannot slip out by
  // another route.
  for (const auto& e : r->elements) {
    EXPECT_EQ(e.name.find("secret"), std::string::npos);
    EXPECT_NE(e.value.value_or(""), "secret");
  }
}

// A pane becomes a "date" through its class name, which may be wrapped in a longer one as in the
// first pane. Its value is taken from the legacy pattern, not from the value pattern.
TEST_F(WalkTest, DatePickerPanes) {
  auto date = add(root, kPane, "Birthday", {0, 0, 200, 24});
  date->class_name = "WindowsForms10.SysDateTimePick32.app";
  date->value_pattern = true;
  date->value = "from value pattern";
  date->legacy_pattern = true;
  date->legacy_value = "21.12.2026";
  auto blank = add(root, kPane, "Due", {0, 30, 200, 54});
  blank->class_name = "SysDateTimePick32";
  blank->value_pattern = true;
  blank->value = "x";
  // The legacy value stays empty here, and the result has no value: the "x" from the value pattern
  // is not used as a fallback.
  blank->legacy_pattern = true;
  auto r = walk();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->elements.size(), 2u);
  EXPECT_EQ(r->elements[0].role, "date");
  EXPECT_TRUE(r->elements[0].interactive);
  EXPECT_EQ(r->elements[0].value, "21.12.2026");
  EXPECT_EQ(r->elements[1].role, "date");
  EXPECT_FALSE(r->elements[1].value);
}

// A nameless focusable pane is reported, marked "empty", once it is large enough. 100 by 40
// passes, while 99 by 40 is one pixel too narrow and is dropped.
TEST_F(WalkTest, EmptyFocusablePanes) {
  auto big = add(root, kPane, "", {0, 0, 100, 40});
  big->focusable = true;
  auto narrow = add(root, kPane, "", {0, 100, 99, 140});
  narrow->focusable = true;
  auto r = walk();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->elements.size(), 1u);
  EXPECT_EQ(r->elements[0].states, (std::vector<std::string>{"empty"}));
  EXPECT_TRUE(r->elements[0].interactive);
}

// Four windows, each 100 wide, lie side by side over the first four buttons; from x = 400 on
// nothing covers the window, which leaves "Free" and "Inner" in the open.
TEST_F(WalkTest, CoveredElementsAreDropped) {
  add(root, kButton, "Under other app", {10, 10, 60, 30});
  add(root, kButton, "Under own popup", {110, 10, 160, 30});
  add(root, kButton, "Under our pill", {210, 10, 260, 30});
  add(root, kButton, "Under untitled stranger", {310, 10, 360, 30});
  add(root, kButton, "Free", {410, 10, 460, 30});
  // The group lies wholly under the other application's window yet is kept, unlike the button
  // there, and its uncovered child is still reached through it.
  auto group = add(root, kGroup, "Covered group", {0, 0, 100, 40});
  add(group, kEdit, "Inner", {600, 10, 650, 30});
  add_window_on_top(u"Other", u"OtherClass", {0, 0, 100, 100}, 20);
  add_window_on_top(u"", u"Popup", {100, 0, 200, 100}, 10);
  // Like the stranger below it has no title and a foreign pid, but its class marks it as one of
  // our own overlays, so it hides nothing. The walk also records its handle in the context.
  os::WindowHandle pill = add_window_on_top(u"", u"talvoro_indicator", {200, 0, 300, 100}, 30);
  add_window_on_top(u"", u"Stranger", {300, 0, 400, 100}, 40);
  EXPECT_EQ(names(), (Names{"button:Under own popup", "button:Under our pill", "button:Free",
                            "group:Covered group", "edit:Inner"}));
  EXPECT_EQ(context->own_overlay_windows.count(pill), 1u);
  // A kept window is walked without the test.
  EXPECT_EQ(names(3000, false).size(), 7u);
}

// "Outside" starts at x = 900, beyond the window. Two buttons with the same name and rectangle
// count as one. "Tiny" is too small, which leaves the inner list empty, then the outer one, and
// both go. A named document without children goes too, while a named group and toolbar stay.
TEST_F(WalkTest, FrameLimitsAndPruning) {
  add(root, kButton, "Outside", {900, 10, 950, 30});
  add(root, kButton, "Same", {10, 10, 60, 30});
  add(root, kButton, "Same", {10, 10, 60, 30});
  auto list = add(root, kList, "", {0, 100, 300, 300});
  auto inner = add(list, kList, "", {0, 100, 300, 300});
  add(inner, kButton, "Tiny", {0, 100, 1, 101});
  add(root, kDoc, "Page", {0, 300, 300, 400});
  add(root, kGroup, "Box", {0, 400, 300, 500});
  add(root, kToolBar, "Tools", {0, 500, 300, 520});
  EXPECT_EQ(names(), (Names{"button:Same", "group:Box", "toolbar:Tools"}));
}

// An element outside the control view is passed over but its children are still walked; an
// offscreen one is not reported.
TEST_F(WalkTest, ControlViewAndOffscreenFilter) {
  auto raw = add(root, kPane, "Raw", {0, 0, 300, 300});
  raw->control_view = false;
  add(raw, kButton, "Promoted", {0, 0, 50, 20});
  auto hidden = add(root, kButton, "Hidden", {0, 50, 50, 70});
  hidden->offscreen = true;
  EXPECT_EQ(names(), (Names{"button:Promoted"}));
}

// With a limit of 5 the walk stops at 20 live elements out of 40 and returns 5 of them. Nothing is
// filtered here, so element i is also live element i.
TEST_F(WalkTest, LimitsAndLiveIndices) {
  for (int i = 0; i < 40; ++i) {
    auto b = add(root, kButton, "B" + std::to_string(i), {0, i * 10, 50, i * 10 + 8});
    b->runtime_id = {42, i};
  }
  auto r = walk(5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->live.size(), 20u);
  ASSERT_EQ(r->elements.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r->elements[i].live_index, i);
    EXPECT_EQ(r->elements[i].runtime_id, (std::vector<std::int32_t>{42, std::int32_t(i)}));
    EXPECT_EQ(r->elements[i].read_name, "B" + std::to_string(i));
  }
  auto props = r->live[3]->cached_properties();
  EXPECT_EQ(props.name, "B3");
}

// Two buttons share a name, so the text beside each in its row is added to tell them apart.
// `read_name` keeps the name as it was read.
TEST_F(WalkTest, ReadNameKeepsWhatTheFiltersChanged) {
  add(root, kText, "a.txt", {0, 0, 100, 20});
  add(root, kButton, "Delete", {150, 0, 220, 20});
  add(root, kText, "b.txt", {0, 30, 100, 50});
  add(root, kButton, "Delete", {150, 30, 220, 50});
  auto r = walk();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->elements.size(), 4u);
  EXPECT_EQ(r->elements[1].name, "Delete (a.txt)");
  EXPECT_EQ(r->elements[1].read_name, "Delete");
}

// A window without a tree gives no result at all, which differs from a tree whose elements were
// all filtered out: that one gives a result with an empty list.
TEST_F(WalkTest, WindowWithoutTreeGivesNoResult) {
  os::WindowHandle bare = add_window(u"Bare", u"C", {0, 0, 10, 10}, 10);
  EXPECT_FALSE(uia::walk_window(*context, bare, 3000, true));
}

}  // namespace
}  // namespace talvoro::testing

namespace talvoro::testing {
namespace {

// Goes from scene text to walked elements and back to an action on one of them. The "opens" entry
// ties the button to the hidden dialog, which invoking it should show and bring to the front.
TEST(SceneElements, TreeFromTheSceneAndAnInvokeThatOpensADialog) {
  auto scene = os::sim::parse_scene(R"({
    "windows": [
      {"id": "dialog", "title": "Settings", "class": "#32770", "pid": 7, "rect": [100, 100, 400, 300],
       "visible": false},
      {"id": "main", "title": "Notes", "class": "NotesClass", "pid": 7, "rect": [0, 0, 800, 600],
       "elements": [
         {"type": "toolbar", "name": "Tools", "rect": [0, 0, 800, 30], "children": [
           {"type": "button", "name": "Settings", "rect": [0, 0, 60, 30], "opens": "dialog"},
           {"type": "checkbox", "name": "Wrap", "rect": [70, 0, 130, 30], "toggle": 1}]},
         {"type": "edit", "name": "Text", "rect": [0, 40, 800, 600], "value": "hello", "focus": true}]}
    ]})",
                                    "test");
  ASSERT_TRUE(scene) << scene.error().text();
  os::sim::desktop().load(std::move(*scene));
  os::WindowHandle main = os::sim::desktop().find_window("main");
  os::WindowHandle dialog = os::sim::desktop().find_window("dialog");
  os::uia::UiaThreadMark mark;
  auto context = uia::set_up_context([] { return os::uia::create_automation(); });
  auto r = uia::walk_window(*context, main, 3000, true);
  ASSERT_TRUE(r);
  std::vector<std::string> seen;
  // Joins role, name, value and first state with colons; missing parts stay empty, so a toolbar
  // with neither value nor state ends in "::".
  for (auto& e : r->elements)
    seen.push_back(e.role + ":" + e.name + ":" + e.value.value_or("") + ":" +
                   (e.states.empty() ? "" : e.states[0]));
  EXPECT_EQ(seen, (std::vector<std::string>{"toolbar:Tools::", "button:Settings::", "checkbox:Wrap::checked",
                                            "edit:Text:hello:focus"}));
  // Goes through `live_index`, because positions in the filtered list need not match those in
  // `live`.
  auto call = r->live[r->elements[1].live_index]->invoke();
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->ok());
  EXPECT_TRUE(os::sim::desktop().window(dialog)->visible);
  EXPECT_EQ(os::sim::desktop().foreground_window(), dialog);
  // This test has no fixture, so it empties the shared desktop itself.
  os::sim::desktop().reset();
}

}  // namespace
}  // namespace talvoro::testing

namespace talvoro::testing {
namespace {

class SecondMonitorTest : public UiaDesktop {};

// The button lies inside its window, so it is the window's place beyond the primary screen that
// empties the list. The one live element shows that the tree was still read.
TEST_F(SecondMonitorTest, WindowRightOfThePrimaryScreenGivesNothing) {
  os::sim::desktop().with_window(app, [](os::sim::SimWindow& w) { w.rect = {2000, 0, 2800, 600}; });
  add(root, kButton, "Far", {2010, 10, 2060, 30});
  auto r = walk();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->elements.empty());
  EXPECT_EQ(r->live.size(), 1u);
}

}  // namespace
}  // namespace talvoro::testing
