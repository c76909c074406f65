#include "steps/recipe_action.h"

#include <limits>

#include <fmt/format.h>

#include "base/quoting.h"
#include "catalogue/args_batch.h"
#include "catalogue/step_args.h"
#include "config/local_date.h"
#include "journal/journal.h"
#include "notes/app_store.h"
#include "read/region_text.h"
#include "steps/do_runner.h"

namespace talvoro::steps {

namespace {

using read::py_repr;

using Json = nlohmann::ordered_json;
using tools::StepOutcome;

// The old count when it is an integer within the signed 64-bit range, else 0.
std::int64_t run_count(const Json& recipe) {
  auto runs = recipe.find("runs");
  if (runs == recipe.end()) return 0;
  if (runs->is_number_unsigned())
    return runs->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(runs->get<std::uint64_t>())
               : 0;
  return runs->is_number_integer() ? runs->get<std::int64_t>() : 0;
}

// "runs" up by one and "last_run" today, in one change of the file under its lock. A failed save
// is not the run's failure.
void count_run(std::string_view app, const std::string& stored_name) {
  auto lock = notes::lock_app_file(notes::recipes_file_path(app));
  notes::Recipes recipes = notes::load_recipes(app);
  for (auto& [name, recipe] : recipes) {
    if (name != stored_name) continue;
    if (!recipe.is_object()) return;
    std::int64_t runs = run_count(recipe);
    recipe["runs"] = runs == std::numeric_limits<std::int64_t>::max() ? runs : runs + 1;
    recipe["last_run"] = local_date_today();
    (void)notes::write_recipes_file(app, recipes);
    return;
  }
}

}  // namespace

StepOutcome recipe_action(map::Engine& engine, const Json& arguments) {
  auto args = tools::parse_step_args<tools::RecipeArgs>("recipe", arguments);
  if (!args) return args.error();
  auto app = notes::resolve_app(engine, args->app);
  if (!app) return StepOutcome::failed(app.error());

  auto found = notes::find_recipe(*app, args->name);
  if (!found) {
    std::string names;
    for (const auto& [name, recipe] : notes::load_recipes(*app)) names += (names.empty() ? "" : ", ") + name;
    return StepOutcome::failed(fmt::format("ToolError: no recipe {} for {}; saved: {}",
                                           py_repr(echo_cut(args->name)), echo_cut(*app),
                                           names.empty() ? "none" : names));
  }

  std::vector<Json> steps;
  if (auto s = found->recipe.find("steps");
      found->recipe.is_object() && s != found->recipe.end() && s->is_array())
    steps.assign(s->begin(), s->end());
  StepOutcome run = run_steps(engine, steps, args->stop_on_error, true);
  if (run.kind == StepOutcome::Kind::NeedsFocus)
    return StepOutcome::failed("ToolError: NeedsFocus: " + run.text);
  if (run.kind == StepOutcome::Kind::Failed) return StepOutcome::failed("ToolError: " + run.text);

  const bool complete = run.text.starts_with("ran ");
  journal::journal_clear_app(*app);
  if (complete) count_run(*app, found->name);
  return StepOutcome::done(fmt::format("recipe {} ({}){}\n{}", py_repr(found->name), *app,
                                       complete ? "" : " FAILED -- fix the steps and save_recipe again",
                                       run.text));
}

}  // namespace talvoro::steps
