/*
 * Checks how the state of an element before an action is compared with its state afterwards. Map
 * records and live elements both pass through clone_map_element, which makes the two sources
 * comparable. changed_by_action leaves the focus state out of account, while only_moved requires
 * that nothing but the rectangle differs.
 */
#include "map/element_snapshot.h"

#include <gtest/gtest.h>

namespace talvoro::map {
namespace {

// Id, role and name are fixed, so two records can differ only in what a case passes in. The
// default rectangle equals that of the live element in the test, which the first comparison relies
// on.
ElementRecord record(std::string value, std::vector<std::string> states, MapRect rect = {10, 20, 110, 40},
                     std::uint64_t value_digest = 0) {
  ElementRecord e;
  e.value_digest = value_digest;
  e.id = "1.4";
  e.role = "checkbox";
  e.name = "Remember me";
  e.value = std::move(value);
  e.states = std::move(states);
  e.rect = rect;
  return e;
}

TEST(ElementSnapshot, WhatCountsAsAChangeAfterAnActionAndAsAMove) {
  LiveElement no_value;
  no_value.role = "checkbox";
  no_value.name = "Remember me";
  no_value.rect = {10, 20, 110, 40};
  const ElementSnapshot before = clone_map_element(record("", {}));
  EXPECT_EQ(clone_map_element(no_value), before);  // no value and an empty value are alike
  struct Case {
    const char* what;
    ElementSnapshot after;
    bool changed;
    bool moved;
  };
  // Focus alone is no change, but together with a move it stops the move from being a pure one:
  // "moved and focused" is changed and not only moved.
  const Case cases[] = {
      {"the same", before, false, false},
      {"focus gained", clone_map_element(record("", {"focus"})), false, false},
      {"checked", clone_map_element(record("", {"checked"})), true, false},
      {"moved", clone_map_element(record("", {}, {10, 60, 110, 80})), true, true},
      {"moved and checked", clone_map_element(record("", {"checked"}, {10, 60, 110, 80})), true, false},
      {"moved and focused", clone_map_element(record("", {"focus"}, {10, 60, 110, 80})), true, false},
      {"a value", clone_map_element(record("x", {})), true, false},
      // The kept start of a long value is the same; the whole differs.
      {"a change beyond the kept value", clone_map_element(record("", {}, {10, 20, 110, 40}, 7)), true,
       false},
      {"moved, the whole value changed", clone_map_element(record("", {}, {10, 60, 110, 80}, 7)), true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(changed_by_action(before, c.after), c.changed);
    EXPECT_EQ(only_moved(before, c.after), c.moved);
  }
  // State words keep their order.
  EXPECT_NE(clone_map_element(record("", {"checked", "selected"})),
            clone_map_element(record("", {"selected", "checked"})));
  // "focus" appears twice on purpose: every occurrence has to be ignored, not just the first, for
  // the rest to equal {"checked"}.
  EXPECT_FALSE(changed_by_action(clone_map_element(record("", {"focus", "checked", "focus"})),
                                 clone_map_element(record("", {"checked"}))));
}

}  // namespace
}  // namespace talvoro::map
