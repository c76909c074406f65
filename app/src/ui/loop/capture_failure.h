#pragma once
// What the panel says of a capture that fails.

#include <optional>
#include <string>

#include "map/engine_state.h"

namespace talvoro::ui {

// Why the engine's capture fails now; none while it works or no engine runs.
std::optional<std::string> capture_failure(map::Engine* engine);

}  // namespace talvoro::ui
