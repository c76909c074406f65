#pragma once
// Whether a background action (a UI Automation pattern, a posted click) changed anything that
// matters on screen, so that the caller can fall back to the real mouse or warn the agent.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "map/engine_state.h"

namespace talvoro::inputs {

// What decides whether an element changed.
struct ComparableState {
  std::string role;
  std::string name;
  std::string value;  // absent counts as empty
  map::MapRect rect;
  std::vector<std::string> states;
  bool operator==(const ComparableState&) const = default;
};

// The map just before the action: each element's state by key, and the windows in the map.
struct BeforeSnapshot {
  std::unordered_map<std::string, ComparableState> elements;
  std::unordered_set<map::WindowHandle> windows;
};

// The caller holds the engine-state lock.
BeforeSnapshot snapshot_before_action(const map::EngineState& state);

// The state without its "focus" words: a focus that moved is no change.
ComparableState comparable_element_state(ComparableState state);

// The elements of the current map named in the change record's "changed" array that count: those
// of the target's window, or of a window that appeared with the action, whose state is new or
// differs from before.
std::vector<const map::ElementRecord*> relevant_changed_elements(const nlohmann::json& changed,
                                                                 const map::MapElements& current,
                                                                 map::WindowHandle target_window,
                                                                 const BeforeSnapshot& before);

// True when nothing relevant changed since the map numbered `seq`; false when something did, and
// when the change record cannot be had. For a target that is an item (a tab, list or tree item)
// changes of sibling items of its role in its window count as nothing.
bool nothing_changed_since(map::Engine& engine, std::uint64_t seq, const map::LiveElement& target,
                           const BeforeSnapshot& before);

}  // namespace talvoro::inputs
