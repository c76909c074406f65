#pragma once
// Whether a background action (a UI Automation pattern, a posted click) changed anything that
// matters on screen, so that the caller can fall back to the real mouse or warn the agent. The map
// before the action is the caller's map_comparison_snapshot (map/element_snapshot.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The state word the element showed before the action that the action asks for ("selected" for a
// click or select, "expanded", "collapsed"), or for set_value the value it already held; none when
// the action was to change something. Nothing changing is then the action's right outcome: no
// sign that the application ignored it.
std::optional<std::string> state_already_asked(const map::LiveElement& target, std::string_view action,
                                               std::string_view value);

// True when nothing relevant changed since the map numbered `seq`; false when something did, and
// when the change record cannot be had. For a target that is an item (a tab, list or tree item)
// changes of sibling items of its role in its window count as nothing.
bool nothing_changed_since(map::Engine& engine, std::uint64_t seq, const map::LiveElement& target,
                           const map::MapComparisonSnapshot& before);

}  // namespace talvoro::inputs
