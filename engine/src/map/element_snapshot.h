#pragma once
// What is kept of an element to tell later whether it changed: role, name, rectangle, value and
// state words. Neither the id nor the source nor the window count; callers key the records by id.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "map/engine_state.h"
#include "map/records.h"

namespace talvoro::map {

struct SnapshotRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SnapshotRect&) const = default;
};

struct ElementSnapshot {
  std::string role;
  std::string name;
  SnapshotRect rect;
  std::string value;  // empty when the element has none; at most its first 64 KiB
  std::vector<std::string> states;
  std::uint64_t value_digest = 0;  // of the whole value when it was cut, else 0
  bool operator==(const ElementSnapshot&) const = default;
};

// Fresh copies of the compared fields; the record stays valid after the map is replaced.
ElementSnapshot clone_map_element(const ElementRecord& element);
ElementSnapshot clone_map_element(const LiveElement& element);

// After an action: changed unless the two records are equal once every "focus" state word is
// dropped from both.
bool changed_by_action(const ElementSnapshot& before, const ElementSnapshot& after);

// Only the rectangle differs; nothing else, state words included, changed.
bool only_moved(const ElementSnapshot& older, const ElementSnapshot& newer);

// The map as it was before an action: its elements (shared, since a committed map never changes)
// and its windows.
struct MapComparisonSnapshot {
  SharedMapElements elements;
  std::unordered_set<WindowHandle> windows;
  // The element's record under that id before the action; none when it had none.
  const ElementRecord* find(std::string_view id) const { return elements ? elements->find(id) : nullptr; }
};

// Of the current map; empty when there is none. The caller holds the engine-state lock.
MapComparisonSnapshot map_comparison_snapshot(const EngineState& state);

}  // namespace talvoro::map
