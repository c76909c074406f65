#include "inputs/effect_checks.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map/ports.h"
#include "os/clock.h"
#include "os/sim/desktop.h"

namespace talvoro::inputs {
namespace {

using map::ScannedElement;
using map::ScannedWindow;

constexpr map::WindowHandle kTarget = 100, kOther = 200, kPopup = 300;

ScannedElement element(std::string key, std::string role, std::string name, map::WindowHandle window,
                       std::vector<std::string> states = {}) {
  ScannedElement e;
  e.key = std::move(key);
  e.role = std::move(role);
  e.name = std::move(name);
  e.source = "uia";
  e.states = std::move(states);
  e.rect = {10, 10, 50, 30};
  e.window = window;
  return e;
}

// The map before every action: a tree with two items, a list and a button in the target's
// window, a clock in another window.
std::vector<ScannedElement> base_elements() {
  return {element("a", "treeitem", "Documents", kTarget, {"selected"}),
          element("b", "treeitem", "Pictures", kTarget), element("l", "list", "Files", kTarget),
          element("ok", "button", "OK", kTarget, {"focus"}), element("clock", "text", "12:00", kOther)};
}

class EffectChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::desktop().reset();
    engine = std::make_unique<map::Engine>(map::desktop_map_ports());
  }

  // Commits a scan as the scan does: the map, its info and the record of seen elements.
  void commit(std::vector<ScannedElement> elements, std::vector<map::WindowHandle> windows) {
    std::vector<ScannedWindow> scanned;
    for (map::WindowHandle w : windows)
      scanned.push_back(ScannedWindow{"title", "app.exe", "", w, {}, false, false, true});
    std::lock_guard lock(engine->state_lock);
    std::vector<std::string> ids = map::commit_scan_locked(*engine, scanned, elements, kTarget);
    engine->state.info.emplace();
    engine->state.info->seq = engine->state.map.seq;
    for (const map::ElementRecord& e : engine->state.map.elements->list()) {
      map::LiveElement live;
      live.id = e.id;
      live.role = e.role;
      live.name = e.name;
      live.states = e.states;
      live.source = e.source;
      live.value = e.value;
      live.window = e.window;
      live.rect = {static_cast<std::int32_t>(e.rect.left), static_cast<std::int32_t>(e.rect.top),
                   static_cast<std::int32_t>(e.rect.right), static_cast<std::int32_t>(e.rect.bottom)};
      engine->state.info->elements.push_back(live);
    }
    std::lock_guard context(engine->context.lock);
    for (std::size_t i = 0; i < ids.size(); ++i) engine->context.seen_elements[ids[i]] = elements[i].window;
  }

  std::uint64_t seq() {
    std::lock_guard lock(engine->state_lock);
    return engine->state.map.seq;
  }

  map::MapComparisonSnapshot snapshot() {
    std::lock_guard lock(engine->state_lock);
    return map::map_comparison_snapshot(engine->state);
  }

  map::LiveElement target(std::string key) {
    std::lock_guard lock(engine->state_lock);
    for (const map::ElementRecord& e : engine->state.map.elements->list()) {
      if (e.name == key) return map::LiveElement{e.id, e.role, e.name, {}, e.source, e.value, {}, e.window};
    }
    ADD_FAILURE() << key;
    return {};
  }

  os::ManualClock clock;
  os::ScopedClock scoped{clock};
  std::unique_ptr<map::Engine> engine;
};

TEST_F(EffectChecks, WhatCountsAsAChange) {
  using Change = std::function<void(std::vector<ScannedElement>&, std::vector<map::WindowHandle>&)>;
  struct Case {
    std::string what;
    std::string target;  // by name
    Change change;
    bool nothing_changed;
  };
  const Case cases[] = {
      {"nothing at all", "OK", [](auto&, auto&) {}, true},
      {"a popup window appeared", "OK",
       [](auto& e, auto& w) {
         w.push_back(kPopup);
         e.push_back(element("p1", "menuitem", "Copy", kPopup));
       },
       false},
      {"a window appeared with nothing read in it yet", "OK", [](auto&, auto& w) { w.push_back(kPopup); },
       false},
      {"the clock of another window ticked", "OK", [](auto& e, auto&) { e[4].name = "12:01"; }, true},
      {"an element appeared in another window", "OK",
       [](auto& e, auto&) { e.push_back(element("n", "text", "New mail", kOther)); }, true},
      {"the clock went from another window", "OK", [](auto& e, auto&) { e.pop_back(); }, true},
      {"the button's own window changed", "OK", [](auto& e, auto&) { e[2].name = "Files (2)"; }, false},
      {"an element appeared in the target's window", "OK",
       [](auto& e, auto&) { e.push_back(element("n", "text", "Saved", kTarget)); }, false},
      {"an element went from the target's window", "OK", [](auto& e, auto&) { e.erase(e.begin() + 2); },
       false},
      {"only the focus moved", "OK",
       [](auto& e, auto&) {
         e[3].states.clear();
         e[2].states = {"focus"};
       },
       true},
      {"the selection moved between items", "Pictures",
       [](auto& e, auto&) {
         e[0].states.clear();
         e[1].states = {"selected"};
       },
       true},
      {"the selection moved and the list changed", "Pictures",
       [](auto& e, auto&) {
         e[0].states.clear();
         e[1].states = {"selected"};
         e[2].name = "Pictures";
       },
       false},
      {"an item's sibling changed, for a button", "OK", [](auto& e, auto&) { e[0].states.clear(); }, false},
  };
  for (const Case& c : cases) {
    SetUp();
    commit(base_elements(), {kTarget, kOther});
    std::uint64_t before_seq = seq();
    map::MapComparisonSnapshot before = snapshot();
    auto elements = base_elements();
    std::vector<map::WindowHandle> windows{kTarget, kOther};
    c.change(elements, windows);
    commit(elements, windows);
    EXPECT_EQ(nothing_changed_since(*engine, before_seq, target(c.target), before), c.nothing_changed)
        << c.what;
  }
}

TEST_F(EffectChecks, WithoutAChangeRecordSomethingMayHaveHappened) {
  commit(base_elements(), {kTarget, kOther});
  std::uint64_t first = seq();
  map::MapComparisonSnapshot before = snapshot();
  map::LiveElement ok = target("OK");
  EXPECT_TRUE(nothing_changed_since(*engine, first, ok, before));

  // Without windows in the snapshot every window counts as new.
  auto elements = base_elements();
  elements.push_back(element("n", "text", "New mail", kOther));
  commit(elements, {kTarget, kOther});
  EXPECT_FALSE(nothing_changed_since(*engine, first, ok, map::MapComparisonSnapshot{before.elements, {}}));
  EXPECT_TRUE(nothing_changed_since(*engine, first, ok, before));

  // The map was emptied for a rescan.
  {
    std::lock_guard lock(engine->state_lock);
    engine->state.info.reset();
  }
  EXPECT_FALSE(nothing_changed_since(*engine, first, ok, before));

  // 64 newer maps push the snapshot out of the history.
  for (int i = 0; i < 64; ++i) {
    auto more = base_elements();
    more[4].name = std::to_string(i);
    commit(more, {kTarget, kOther});
  }
  EXPECT_FALSE(nothing_changed_since(*engine, first, ok, before));
  EXPECT_TRUE(nothing_changed_since(*engine, seq(), ok, snapshot()));
}

}  // namespace
}  // namespace talvoro::inputs
