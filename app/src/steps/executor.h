#pragma once
// The one road of every action: each step tool call, each step of a batch and of a recipe runs
// through execute_step, which applies the pause guard, keeps the presence record and the journal,
// reads the action's arguments and hands the work to the action.

#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::steps {

// Blocking; runs on the caller's thread. Bad input is a Failed outcome, never a fault.
tools::StepOutcome execute_step(map::Engine& engine, std::string_view action,
                                const nlohmann::ordered_json& arguments);

// The three actions carried out by the executor itself.
tools::StepOutcome activate_window_step(map::Engine& engine, const nlohmann::ordered_json& arguments);
tools::StepOutcome scroll_step(map::Engine& engine, const nlohmann::ordered_json& arguments);
tools::StepOutcome drag_step(map::Engine& engine, const nlohmann::ordered_json& arguments);

}  // namespace talvoro::steps
