#pragma once
// Whether a background action (a UI Automation pattern, a posted click) changed anything that
// matters on screen, so that the caller can fall back to the real mouse or warn the agent. The map
// before the action is the caller's map_comparison_snapshot (map/element_snapshot.h).

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "map/element_snapshot.h"
#include "map/engine_state.h"

namespace talvoro::inputs {

// The elements of the current map named in the change record's "changed" array that count: those
// of the target's window, or of a window that appeared with the action, whose state is new or
// differs from before once "focus" state words are left out (map::changed_by_action).
std::vector<const map::ElementRecord*> relevant_changed_elements(const nlohmann::json& changed,
                                                                 const map::MapElements& current,
                                                                 map::WindowHandle target_window,
                                                                 const map::MapComparisonSnapshot& before);

// True when nothing relevant changed since the map numbered `seq`; false when something did, and
// when the change record cannot be had. For a target that is an item (a tab, list or tree item)
// changes of sibling items of its role in its window count as nothing.
bool nothing_changed_since(map::Engine& engine, std::uint64_t seq, const map::LiveElement& target,
                           const map::MapComparisonSnapshot& before);

}  // namespace talvoro::inputs
