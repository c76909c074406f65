#pragma once
// Batches of steps in one call, for `do` and for a recipe's replay: every step runs through the
// step executor and gets one short line in the joined answer.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::steps {

inline constexpr std::size_t kStepsPerCall = 40;

// All steps are checked before the first runs. Once they ran the outcome is Done, failed steps
// written into its lines.
tools::StepOutcome run_steps(map::Engine& engine, const std::vector<nlohmann::ordered_json>& steps,
                             bool stop_on_error, bool observe);

// A step's answer in at most two lines of the action's own words, map and change lines dropped.
std::string condense_step_text(std::string_view text);

}  // namespace talvoro::steps
