#pragma once
// `recipe`: replays a saved recipe of an application through the do runner, and counts a run
// that went through.

#include <nlohmann/json.hpp>

#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::steps {

tools::StepOutcome recipe_action(map::Engine& engine, const nlohmann::ordered_json& arguments);

}  // namespace talvoro::steps
