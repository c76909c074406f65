#include "notes/save_recipe.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "base/quoting.h"
#include "base/unicode.h"
#include "journal/journal.h"
#include "journal/secret_input.h"
#include "journal/step_format.h"
#include "map/freshness.h"
#include "notes/app_store.h"
#include "read/region_text.h"

namespace talvoro::notes {

namespace {

using read::py_repr;
using tools::StepOutcome;

constexpr std::size_t kStepsPerRecipe = 40;

struct Source {
  std::string app;
  std::vector<Json> steps;
};

// The draft when it is of the asked application (or none was asked), else the journal's steps of
// the application; none when neither has steps.
std::optional<Source> steps_from_journal(const std::optional<std::string>& app) {
  journal::Journal& j = journal::journal();
  std::lock_guard lock(j.lock);
  if (j.draft && (!app || to_lower(*app) == to_lower(j.draft->app)))
    return Source{j.draft->app, j.draft->steps};
  std::string name = app ? *app : j.last_app;
  auto it = j.steps_by_app.find(name);
  if (it == j.steps_by_app.end() || it->second.empty()) return std::nullopt;
  return Source{name, it->second};
}

// The names of the password fields the journal left the application's passwords out of.
std::vector<std::string> left_out_password_fields(const std::string& app) {
  journal::Journal& j = journal::journal();
  std::lock_guard lock(j.lock);
  const std::string lowered = to_lower(app);
  std::vector<std::string> names;
  if (j.draft && to_lower(j.draft->app) == lowered) names = j.draft->password_fields;
  for (const auto& [name, fields] : j.password_fields_by_app)
    if (to_lower(name) == lowered) names.insert(names.end(), fields.begin(), fields.end());
  return names;
}

std::string string_arg(const steps::Step& step, const char* key) {
  auto v = step.args.find(key);
  return v != step.args.end() && v->is_string() ? v->get<std::string>() : std::string();
}

// The query or target (not an element id) by which the step finds its element.
std::optional<std::string> named_field(const steps::Step& step) {
  for (const char* key : {"query", "target"}) {
    auto v = step.args.find(key);
    if (v == step.args.end() || !v->is_string()) continue;
    std::string text(trim(v->get_ref<const std::string&>()));
    if (!text.empty() && !steps::is_element_id(text)) return text;
  }
  return std::nullopt;
}

// The query by which a step that puts a text or a value into a field finds that field.
std::optional<std::string> typed_field_query(const steps::Step& step) {
  if (step.name != "type_text" && step.name != "ui_action") return std::nullopt;
  if (step.name == "ui_action") {
    auto value = step.args.find("value");
    if (value == step.args.end() || value->is_null()) return std::nullopt;
  }
  return named_field(step);
}

// Checks the steps that type into a field against the password fields of the map as it is now
// and those the journal left passwords out of: a recipes file keeps no secret. A step that names
// no field types where the keys land: into the field an earlier step clicked or typed into.
class PasswordFieldCheck {
 public:
  PasswordFieldCheck(map::Engine& engine, const std::string& app)
      : engine_(engine), left_out_(left_out_password_fields(app)) {}

  bool types_into_password_field(const steps::Step& step) {
    if (std::optional<std::string> query = typed_field_query(step)) {
      const bool secret = names_password_field(*query, journal::field_roles(step.name));
      keys_field_ = secret ? KeysField{*query, true} : KeysField{};
      return secret;
    }
    if (step.name == "type_text") {
      const bool secret = keys_in_password_field();
      if (string_arg(step, "text").find_first_of("\t\r\n") != std::string::npos) keys_field_ = {};
      return secret;
    }
    if (step.name == "press") {
      const std::string keys = string_arg(step, "keys");
      const bool secret =
          !step.args.contains("window") && journal::types_characters(keys) && keys_in_password_field();
      if (moves_on(keys)) keys_field_ = {};
      return secret;
    }
    if (step.name == "click") {
      // Asked only when keys follow: most clicks are no field at all.
      std::optional<std::string> query = named_field(step);
      keys_field_ = query ? KeysField{*query, std::nullopt} : KeysField{};
      return false;
    }
    // These leave the keys where they were; every other step may move them on.
    static constexpr std::array<std::string_view, 7> kKeepFocus{
        "scroll", "move_mouse", "highlight", "clear_highlight", "wait", "notify_user", "show_answer"};
    if (std::find(kKeepFocus.begin(), kKeepFocus.end(), step.name) == kKeepFocus.end()) keys_field_ = {};
    return false;
  }

 private:
  bool names_password_field(const std::string& query, std::span<const std::string_view> roles) {
    const std::string lowered = to_lower(query);
    for (const std::string& field : left_out_)
      if (field.find(lowered) != std::string::npos) return true;
    if (!map_fresh_) {
      map::refresh_map_if_stale(engine_, false, false, std::nullopt);
      map_fresh_ = true;
    }
    return journal::query_names_password_field(engine_, query, roles);
  }
  // Tab or Enter takes the keys on to a field the recipe does not name.
  static bool moves_on(std::string_view keys) {
    const std::string lowered = to_lower(keys);
    std::size_t start = 0;
    while (start <= lowered.size()) {
      std::size_t end = lowered.find_first_of("+ ", start);
      if (end == std::string::npos) end = lowered.size();
      const std::string_view key = std::string_view(lowered).substr(start, end - start);
      if (key == "tab" || key == "enter" || key == "return") return true;
      start = end + 1;
    }
    return false;
  }

  // The field an earlier step put the keys into, by its query; whether it is a password field.
  struct KeysField {
    std::string query;
    std::optional<bool> password = false;
  };
  bool keys_in_password_field() {
    if (!keys_field_.password) keys_field_.password = names_password_field(keys_field_.query, {});
    return *keys_field_.password;
  }

  map::Engine& engine_;
  std::vector<std::string> left_out_;
  bool map_fresh_ = false;
  KeysField keys_field_;
};

StepOutcome delete_recipe(const std::string& app, const std::string& name) {
  auto lock = lock_app_file(recipes_file_path(app));
  auto found = find_recipe(app, name);
  if (!found)
    return StepOutcome::done(fmt::format("no recipe {} for {}", py_repr(echo_cut(name)), echo_cut(app)));
  Recipes recipes = load_recipes(app);
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    if (recipes[i].first != found->name) continue;
    remove_recipe_at(recipes, i);
    break;
  }
  if (auto written = write_recipes_file(app, recipes); !written) return StepOutcome::failed(written.error());
  return StepOutcome::done(fmt::format("recipe {} for {} deleted", py_repr(echo_cut(name)), echo_cut(app)));
}

}  // namespace

StepOutcome save_recipe_tool(map::Engine& engine, tools::SaveRecipeArgs args) {
  std::vector<Json> steps = args.steps.value_or(std::vector<Json>{});
  std::string app;
  if (args.draft && steps.empty()) {
    auto source = steps_from_journal(args.app);
    if (!source)
      return StepOutcome::failed(
          "ValueError: no recipe draft: it is offered by notify_user(kind='done') after 3+ steps in one app; "
          "pass "
          "steps yourself");
    app = std::move(source->app);
    steps = std::move(source->steps);
  } else {
    auto resolved = resolve_app(engine, args.app);
    if (!resolved) return StepOutcome::failed(resolved.error());
    app = std::move(*resolved);
  }

  if (steps.empty()) return delete_recipe(app, args.name);
  if (steps.size() > kStepsPerRecipe) return StepOutcome::failed("ValueError: at most 40 steps in a recipe");

  std::vector<std::string> problems;
  std::vector<std::string> coordinate_steps;
  PasswordFieldCheck passwords(engine, app);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto step = steps::parse_step(i + 1, steps[i]);
    if (!step) return StepOutcome::failed(step.error());
    // The agent types the secret when the recipe runs.
    if (passwords.types_into_password_field(*step))
      return StepOutcome::failed(
          fmt::format("ValueError: step {} types into a password field; recipes keep no passwords", i + 1));
    for (const char* key : {"target", "from_target", "to_target"}) {
      auto v = step->args.find(key);
      if (v == step->args.end() || !v->is_string() || !steps::is_element_id(v->get<std::string>())) continue;
      problems.push_back(
          fmt::format("step {}: {} {}={} is an element id, valid only on today's screen; use query=\"its "
                      "visible text\" (or a "
                      "menu path) instead",
                      i + 1, step->name, key, py_repr(echo_cut(v->get<std::string>()))));
    }
    for (const char* key : {"x", "y", "x1", "y1", "x2", "y2"}) {
      if (!step->args.contains(key)) continue;
      coordinate_steps.push_back(std::to_string(i + 1));
      break;
    }
  }
  if (!problems.empty()) {
    std::string joined;
    for (const std::string& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    return StepOutcome::failed("ValueError: not saved: " + joined);
  }

  auto stored = store_recipe(app, args.name, steps, args.about);
  if (!stored) return StepOutcome::failed(stored.error());
  journal::journal_clear_app(app);
  std::string warning;
  if (!coordinate_steps.empty()) {
    std::string numbers;
    for (const std::string& n : coordinate_steps) numbers += (numbers.empty() ? "" : ", ") + n;
    warning = fmt::format(
        " (steps {} use x,y: they break when the window moves or the screen changes; prefer text)", numbers);
  }
  // The name is at most 100 characters once stored; the given text may have held more blanks.
  return StepOutcome::done(fmt::format("saved recipe {} for {}: {} steps ({}){}",
                                       py_repr(echo_cut(args.name)), echo_cut(app), steps.size(), *stored,
                                       warning));
}

}  // namespace talvoro::notes
