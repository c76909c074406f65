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

// Posted input the window did not take ("OSError: …") asks for real input; every other text
// (guard refusals, argument errors) stays a failure.
StepOutcome input_error_outcome(std::string_view error);

}  // namespace talvoro::act
