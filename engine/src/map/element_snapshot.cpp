/*
 * Copies the comparable fields out of stored or live elements and decides from two such copies
 * whether an element changed or merely moved. Both element kinds end in the same ElementSnapshot,
 * so they can be compared with each other.
 */
#include "map/element_snapshot.h"

#include <algorithm>

namespace talvoro::map {

namespace {

// Coordinates have to fit in 32 bits to survive the narrowing.
SnapshotRect snapshot_rect(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  return SnapshotRect{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                      static_cast<std::int32_t>(r), static_cast<std::int32_t>(b)};
}

// Walks both lists in step and skips "focus" in each without copying. Order and repeats count:
// {"focus", "checked"} equals {"checked"}, but {"a", "b"} differs from {"b", "a"}.
bool same_states_without_focus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto kept = [](const std::string& w) { return w != "focus"; };
  auto ia = a.begin(), ib = b.begin();
  for (;;) {
    ia = std::find_if(ia, a.end(), kept);
    ib = std::find_if(ib, b.end(), kept);
    // Equal only if both lists ran out together; a word left over in one is a difference.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (*ia != *ib) return false;
    ++ia;
    ++ib;
  }
}

}  // namespace

ElementSnapshot clone_map_element(const ElementRecord& e) {
  SnapshotRect rect = snapshot_rect(e.rect.left, e.rect.top, e.rect.right, e.rect.bottom);
  return ElementSnapshot{e.role, e.name, rect, e.value, e.states, e.value_digest};
}

ElementSnapshot clone_map_element(const LiveElement& e) {
  SnapshotRect rect = snapshot_rect(e.rect.left, e.rect.top, e.rect.right, e.rect.bottom);
  // A missing value becomes an empty string, so it compares equal to an empty one.
  return ElementSnapshot{e.role, e.name, rect, e.value.value_or(std::string()), e.states, e.value_digest};
}

bool changed_by_action(const ElementSnapshot& before, const ElementSnapshot& after) {
  return !(before.role == after.role && before.name == after.name && before.value == after.value &&
           before.value_digest == after.value_digest && before.rect == after.rect &&
           same_states_without_focus(before.states, after.states));
}

bool only_moved(const ElementSnapshot& older, const ElementSnapshot& newer) {
  return older.rect != newer.rect && older.role == newer.role && older.name == newer.name &&
         older.value == newer.value && older.value_digest == newer.value_digest &&
         older.states == newer.states;
}

MapComparisonSnapshot map_comparison_snapshot(const EngineState& state) {
  MapComparisonSnapshot out;
  // Elements then stays null, and find answers null for every id.
  if (!state.info) return out;
  out.elements = state.map.elements;
  for (const WindowRecord& w : state.map.windows) out.windows.insert(w.handle);
  return out;
}

}  // namespace talvoro::map
