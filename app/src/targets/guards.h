#pragma once
// The small guards and failure shapes every action shares.

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::act {

using tools::StepOutcome;

// The refusal while the program runs read-only; none otherwise. Read through the settings store,
// so the window, /health and the actions always agree.
std::optional<StepOutcome> check_read_only();

bool is_blocked_window(map::Engine& engine, map::WindowHandle window);

// "KIND: message".
StepOutcome failed_with_kind(std::string_view kind, std::string_view message);

// A Failed failure unchanged; NeedsFocus(text) as Failed("NeedsFocus: text").
StepOutcome needs_focus_error(const StepOutcome& failure);

// Posted input the window did not take (a NeedsFocus error) asks for real input; every other error
// (guard refusals, argument errors, input the system refused) stays a failure.
StepOutcome input_error_outcome(const Error& error);

}  // namespace talvoro::act
