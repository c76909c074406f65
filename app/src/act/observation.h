#pragma once
// The change report an action appends to its result text.

#include <cstdint>
#include <string>
#include <string_view>

#include "map/engine_state.h"

namespace talvoro::act {

// With `observe`, the text, a line break and what changed since the map `seq` (the acted window
// first), or the map of all windows (at most 150 elements) when nothing is reported; without, the
// text alone.
std::string append_observation(map::Engine& engine, std::string_view text, std::uint64_t seq, bool observe);

// " into w2 \"Save As\"": the window keys or text went to when the agent named none (its map id and
// title); empty for no window.
std::string into_window(map::Engine& engine, map::WindowHandle window);

// The description of a query match, a line break and the text; the text alone without one.
std::string prepend_match_description(std::string_view description, std::string_view text);

}  // namespace talvoro::act
