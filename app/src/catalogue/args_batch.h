#pragma once
// The argument records of `do`, `save_recipe` and `recipe`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct DoArgs {
  JsonValues steps;
  bool stop_on_error = true;
  bool observe = true;

  bool operator==(const DoArgs&) const = default;
};
TALVORO_DECLARE_ARGS(DoArgs)
inline Result<DoArgs> read_do_args(const nlohmann::ordered_json& object) {
  return read_args<DoArgs>(object);
}

struct SaveRecipeArgs {
  std::string name;
  std::optional<JsonValues> steps;
  std::string about;
  std::optional<std::string> app;
  bool draft = false;

  bool operator==(const SaveRecipeArgs&) const = default;
};
TALVORO_DECLARE_ARGS(SaveRecipeArgs)
inline Result<SaveRecipeArgs> read_save_recipe_args(const nlohmann::ordered_json& object) {
  return read_args<SaveRecipeArgs>(object);
}

struct RecipeArgs {
  std::string name;
  std::optional<std::string> app;
  bool stop_on_error = true;

  bool operator==(const RecipeArgs&) const = default;
};
TALVORO_DECLARE_ARGS(RecipeArgs)
inline Result<RecipeArgs> read_recipe_args(const nlohmann::ordered_json& object) {
  return read_args<RecipeArgs>(object);
}

}  // namespace talvoro::tools
