#include "uia/pattern_actions.h"

#include <gtest/gtest.h>

#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"
#include "uia/worker.h"

namespace talvoro::uia {
namespace {

using os::sim::add_child;
using os::sim::make_element;
using os::sim::SimElementPtr;
using os::uia::ComStatus;

os::WindowHandle g_window;

// Runs `work` as the "uia" thread would, with the live list of the window's tree in depth-first
// order. The test thread takes the worker's place, so waits on a manual clock stay on it.
template <typename T>
T on_worker(std::function<T(UiaContext&, const LiveElements&)> work) {
  os::uia::UiaThreadMark mark;
  auto context = set_up_context([] { return os::uia::create_automation(); });
  EXPECT_TRUE(context);
  auto r = [&](UiaContext& context) {
    LiveElements live;
    std::vector<os::uia::ElementRef> stack{context.automation->element_from_window(g_window)};
    while (!stack.empty()) {
      auto e = stack.back();
      stack.pop_back();
      live.push_back(e);
      auto children = e->cached_children().value_or(std::vector<os::uia::ElementRef>{});
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return work(context, live);
  }(*context);
  return r;
}

struct Tree {
  SimElementPtr root = make_element(50032, "Window", {0, 0, 800, 600});
  Tree() {
    os::sim::desktop().reset();
    os::sim::SimWindow w;
    w.rect = {0, 0, 800, 600};
    w.title = u"Window";
    g_window = os::sim::desktop().add_window(std::move(w));
    os::sim::set_element_tree(g_window, root);
  }
  ~Tree() { os::sim::desktop().reset(); }
  SimElementPtr add(std::int32_t type, std::string name) {
    return add_child(root, make_element(type, std::move(name), {10, 10, 100, 30}));
  }
};

TEST(PatternActions, WordsOfTheFamily) {
  Tree t;
  auto plain = t.add(50000, "Plain");    // 1
  auto ok = t.add(50000, "OK");          // 2
  auto slow = t.add(50000, "Slow");      // 3
  auto broken = t.add(50000, "Broken");  // 4
  auto dead = t.add(50000, "Dead");      // 5
  int opened = 0;
  ok->invoke_pattern = slow->invoke_pattern = broken->invoke_pattern = dead->invoke_pattern = true;
  ok->on_invoke = [&] { ++opened; };
  slow->failures["invoke"] = ComStatus{os::uia::kUiaTimeout, "Operation timed out."};
  broken->failures["invoke"] = ComStatus{std::int32_t(0x80040201u), "Element not available\r\n"};
  dead->dead = true;
  auto words = on_worker<std::vector<std::string>>([](UiaContext&, const LiveElements& live) {
    std::vector<std::string> out;
    for (std::uint64_t i = 1; i <= 6; ++i) out.push_back(invoke_element(live, i));
    return out;
  });
  EXPECT_EQ(words,
            (std::vector<std::string>{"none", "ok", "timeout", "UIA: Element not available (0x80040201)",
                                      "none", "no such element"}));
  EXPECT_EQ(opened, 1);
}

TEST(PatternActions, OutOfRangeIndexMakesNoCall) {
  Tree t;
  auto answers = on_worker<std::vector<std::string>>([](UiaContext& context, const LiveElements& live) {
    std::uint64_t n = live.size();
    std::vector<std::string> out = {invoke_element(live, n),
                                    select_element(live, n),
                                    toggle_element(live, n),
                                    expand_collapse_element(live, n, true),
                                    set_element_value(live, n, "x"),
                                    get_element_value(live, n).error(),
                                    legacy_default_action(live, n).error(),
                                    focus_element(live, n).error(),
                                    element_window(live, n).error(),
                                    select_item_by_text(live, *context.automation, n, "x").error()};
    return out;
  });
  for (const auto& a : answers) EXPECT_EQ(a, "no such element");
  EXPECT_EQ(answers.size(), 10u);
}

TEST(PatternActions, EffectsOfToggleSelectExpandAndValue) {
  Tree t;
  auto box = t.add(50002, "Three");  // 1
  box->toggle_state = 0;
  box->toggle_states = 3;
  auto list = t.add(50008, "List");                                     // 2
  auto a = add_child(list, make_element(50007, "a", {0, 0, 50, 20}));   // 3
  auto b = add_child(list, make_element(50007, "b", {0, 20, 50, 40}));  // 4
  a->selected = true;
  b->selected = false;
  auto tree = t.add(50024, "Node");  // 5
  tree->expand_state = 0;
  auto field = t.add(50004, "Field");  // 6
  field->value_pattern = true;
  field->value = "old";
  auto results = on_worker<std::vector<std::string>>([](UiaContext&, const LiveElements& live) {
    std::vector<std::string> out;
    for (int i = 0; i < 3; ++i) out.push_back(toggle_element(live, 1));
    out.push_back(select_element(live, 4));
    out.push_back(expand_collapse_element(live, 5, true));
    out.push_back(expand_collapse_element(live, 5, true));
    out.push_back(*get_element_value(live, 6).value());
    out.push_back(set_element_value(live, 6, ""));
    out.push_back(get_element_value(live, 6).value().value_or("<absent>"));
    out.push_back(get_element_value(live, 1).value().value_or("<absent>"));
    return out;
  });
  EXPECT_EQ(results,
            (std::vector<std::string>{"ok", "ok", "ok", "ok", "ok", "ok", "old", "ok", "", "<absent>"}));
  EXPECT_EQ(box->toggle_state, 0);
  EXPECT_EQ(a->selected, false);
  EXPECT_EQ(b->selected, true);
  EXPECT_EQ(tree->expand_state, 1);
}

TEST(PatternActions, LegacyFocusAndWindow) {
  Tree t;
  auto no_action = t.add(50000, "A");  // 1
  no_action->legacy_pattern = true;
  auto with_action = t.add(50000, "B");  // 2
  with_action->legacy_pattern = true;
  with_action->legacy_default_action = "Press";
  with_action->native_window = os::WindowHandle(0x77);
  auto slow = t.add(50004, "C");  // 3
  slow->failures["focus"] = ComStatus{os::uia::kUiaTimeout, "Operation timed out."};
  auto r = on_worker<std::vector<std::string>>([](UiaContext&, const LiveElements& live) {
    return std::vector<std::string>{std::to_string(*legacy_default_action(live, 1)),
                                    std::to_string(*legacy_default_action(live, 2)),
                                    std::to_string(*legacy_default_action(live, 3)),
                                    focus_element(live, 2) ? "done" : "failed",
                                    focus_element(live, 3).error(),
                                    std::to_string(element_window(live, 2)->value),
                                    std::to_string(element_window(live, 3)->value)};
  });
  EXPECT_EQ(r, (std::vector<std::string>{"0", "1", "0", "done", "UIA: Operation timed out. (0x80131505)",
                                         "119", "0"}));
  EXPECT_EQ(no_action->invokes, 0);
  EXPECT_EQ(with_action->invokes, 1);
}

struct Combo {
  Tree t;
  SimElementPtr combo = t.add(50003, "Colour");  // live index 1
  SimElementPtr red, green;
  Combo() {
    combo->expand_state = 0;
    combo->value_pattern = true;
    combo->value = "Red";
    red = make_element(50007, "Red", {0, 30, 90, 50});
    green = make_element(50007, "Green", {0, 50, 90, 70});
    for (auto& item : {red, green}) {
      item->parent = combo.get();
      item->selected = false;
      combo->popup.push_back(item);
    }
  }
  tl::expected<int, std::string> select(std::string text) {
    return on_worker<tl::expected<int, std::string>>([text](UiaContext& context, const LiveElements& live) {
      return select_item_by_text(live, *context.automation, 1, text);
    });
  }
};

TEST(SelectItemByText, AlreadyShownNeedsNoExpand) {
  Combo c;
  EXPECT_EQ(c.select("Red"), 1);
  EXPECT_EQ(c.combo->expand_state, 0);
  EXPECT_EQ(c.combo->searches_since_expand, 0);
}

TEST(SelectItemByText, ItemAppearingOnTheThirdTry) {
  Combo c;
  c.combo->popup_from_try = 3;
  os::ManualClock manual;
  os::ScopedClock scoped(manual);
  auto start = manual.now();
  EXPECT_EQ(c.select("Green"), 1);
  EXPECT_EQ(c.combo->searches_since_expand, 3);
  EXPECT_EQ(manual.now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(c.green->selected, true);
  EXPECT_EQ(c.combo->expand_state, 0);
}

TEST(SelectItemByText, NoMatchSearchesTenTimesAndCloses) {
  Combo c;
  os::ManualClock manual;
  os::ScopedClock scoped(manual);
  auto start = manual.now();
  EXPECT_EQ(c.select("Blue"), 0);
  EXPECT_EQ(c.combo->searches_since_expand, 10);
  EXPECT_EQ(manual.now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(c.combo->expand_state, 0);
}

TEST(SelectItemByText, NotExpandable) {
  Combo c;
  c.combo->expand_state.reset();
  EXPECT_EQ(c.select("Green"), 2);
  Combo failing;
  failing.combo->failures["expand"] = ComStatus{std::int32_t(0x80004005u), ""};
  EXPECT_EQ(failing.select("Green"), 2);
}

TEST(SelectItemByText, FailedOrImpossibleSelectionIsReported) {
  Combo neither;
  neither.green->selected.reset();
  auto r = neither.select("Green");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the list item offers neither selection nor invoke");
  EXPECT_EQ(neither.combo->expand_state, 0);

  Combo failing;
  failing.green->failures["select"] = ComStatus{std::int32_t(0x80040201u), "Element not available"};
  r = failing.select("Green");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "UIA: Element not available (0x80040201)");
  EXPECT_EQ(failing.combo->expand_state, 0);

  Combo by_invoke;
  by_invoke.green->selected.reset();
  by_invoke.green->invoke_pattern = true;
  EXPECT_EQ(by_invoke.select("Green"), 1);
  EXPECT_EQ(by_invoke.green->invokes, 1);
}

TEST(PatternActions, SupportOperations) {
  Tree t;
  auto pane = t.add(50033, "Chat");
  auto input = add_child(pane, make_element(50004, "Message", {0, 0, 10, 10}));
  input->value_pattern = true;
  input->value = "hello";
  add_child(pane, make_element(50000, "Send", {0, 0, 10, 10}));
  add_child(pane, make_element(50000, "", {0, 0, 10, 10}));
  auto names = on_worker<std::vector<std::string>>([](UiaContext& context, const LiveElements& live) {
    std::vector<std::string> out;
    for (auto& e : find_all_of_type(*context.automation, *live[0], 50004))
      out.push_back(element_name_text(*e));
    out.push_back(std::to_string(find_all_of_type(*context.automation, *live[0], 50000).size()));
    return out;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"hello", "2"}));
  std::vector<std::string> texts = {"a", "", "c"};
  keep_nonempty_texts(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace talvoro::uia
