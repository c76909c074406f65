#pragma once
// A background attempt on a window that is not in front: the window is fully transparent while
// the attempt runs, and a window the attempt pulled forward goes back behind the user's one.

#include <functional>

#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::act {

// `fg` is the window in front before the attempt. A minimised target is minimised again.
tools::StepOutcome run_behind(map::Engine& engine, map::WindowHandle target, map::WindowHandle fg,
                              const std::function<tools::StepOutcome()>& attempt);

}  // namespace talvoro::act
