#pragma once
// What changed on screen since an earlier map, in compact lines under the map header.

#include <cstdint>
#include <optional>
#include <string>

#include "map/engine_state.h"

namespace talvoro::map {

// None when there is no map yet or the map `since` is no longer kept. With `acted_only` the
// windows the agent works in are reported and the others summarised in one line.
std::optional<std::string> diff_since_seq(Engine& engine, std::uint64_t since, bool acted_only,
                                          std::optional<WindowHandle> window);

}  // namespace talvoro::map
