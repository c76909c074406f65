#pragma once
// The real mouse input of a drag and of a wheel scroll: the exact cursor moves, button and wheel
// events and pauses, stopped when the user stops the agent.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/outcome.h"
#include "os/windows.h"

namespace talvoro::act {

// Press at the start, 36 steps to the end, release; the button is released also after a stop.
std::optional<tools::StepOutcome> drag_real_input(const std::string& button, os::Point from, os::Point to);

// `amount` wheel notches (the sign gives the direction) at the point, or where the cursor is.
std::optional<tools::StepOutcome> scroll_real_input(std::int32_t amount, std::optional<os::Point> point,
                                                    bool horizontal);

}  // namespace talvoro::act
