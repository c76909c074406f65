#pragma once
// save_recipe: keeps a list of steps that worked under a name for one application, from the
// agent or from the journal's draft, or deletes a recipe when given no steps.

#include "map/engine_state.h"
#include "tools/args_batch.h"
#include "tools/outcome.h"

namespace talvoro::notes {

tools::StepOutcome save_recipe_tool(map::Engine& engine, tools::SaveRecipeArgs args);

}  // namespace talvoro::notes
