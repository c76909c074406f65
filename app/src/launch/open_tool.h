#pragma once
// The `open` tool and step: start what the agent names, wait for the window it produces, and
// answer with that window's id, title and part of the screen map.

#include "catalogue/args_apps.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::launch {

// Blocking; never NeedsFocus.
tools::StepOutcome open_tool(map::Engine& engine, const tools::OpenArgs& args);

}  // namespace talvoro::launch
