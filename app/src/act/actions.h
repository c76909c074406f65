#pragma once
// The actions the step executor calls, each from its argument record.

#include <optional>
#include <string>

#include "catalogue/args_apps.h"
#include "catalogue/args_input.h"
#include "catalogue/args_pointer.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::act {

tools::StepOutcome click_action(map::Engine& engine, const tools::ClickArgs& args);
tools::StepOutcome hover_action(map::Engine& engine, const tools::MoveMouseArgs& args);
tools::StepOutcome press_action(map::Engine& engine, const tools::PressArgs& args);
tools::StepOutcome type_text_action(map::Engine& engine, const tools::TypeTextArgs& args);
tools::StepOutcome ui_action_action(map::Engine& engine, const tools::UiActionArgs& args);
tools::StepOutcome menu_action(map::Engine& engine, const std::string& path,
                               const std::optional<std::string>& window, double wait);

}  // namespace talvoro::act
