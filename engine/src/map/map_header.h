#pragma once
// The first line of every map text and change report, and the map text under it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "map/engine_state.h"

namespace talvoro::map {

// "[seq N | WxH | fg wN \"title\" | N el | Nms…]". The caller holds the engine-state lock and a
// map exists.
std::string map_header_line(Engine& engine, std::string_view extra);

// The header and the body; empty when there is no map yet. Takes the engine-state lock.
std::string render_screen_map(Engine& engine, const std::string& filter,
                              const std::optional<std::string>& query,
                              const std::optional<std::string>& window, const std::optional<MapRect>& region,
                              std::size_t limit);

}  // namespace talvoro::map
