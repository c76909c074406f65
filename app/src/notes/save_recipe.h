#pragma once
// save_recipe: keeps a list of steps that worked under a name for one application, from the
// agent or from the journal's draft, or deletes a recipe when given no steps.

#include "catalogue/args_batch.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::notes {

tools::StepOutcome save_recipe_tool(map::Engine& engine, tools::SaveRecipeArgs args);

}  // namespace talvoro::notes
