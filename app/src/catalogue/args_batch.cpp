#include "catalogue/args_batch.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<DoArgs> {
  static constexpr std::tuple fields{
      required("steps", &DoArgs::steps),
      defaulted("stop_on_error", &DoArgs::stop_on_error),
      defaulted("observe", &DoArgs::observe),
  };
};

template <>
struct Table<SaveRecipeArgs> {
  static constexpr std::tuple fields{
      required("name", &SaveRecipeArgs::name),    optional("steps", &SaveRecipeArgs::steps),
      defaulted("about", &SaveRecipeArgs::about), optional("app", &SaveRecipeArgs::app),
      defaulted("draft", &SaveRecipeArgs::draft),
  };
};

template <>
struct Table<RecipeArgs> {
  static constexpr std::tuple fields{
      required("name", &RecipeArgs::name),
      optional("app", &RecipeArgs::app),
      defaulted("stop_on_error", &RecipeArgs::stop_on_error),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(DoArgs)
TALVORO_ARGS_RECORD(SaveRecipeArgs)
TALVORO_ARGS_RECORD(RecipeArgs)

}  // namespace talvoro::tools
