#include "catalogue/args_apps.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<MenuArgs> {
  static constexpr std::tuple fields{
      required("path", &MenuArgs::path),
      optional("window", &MenuArgs::window),
      defaulted("wait", &MenuArgs::wait),
  };
};

template <>
struct Table<UiActionArgs> {
  static constexpr std::tuple fields{
      optional("target", &UiActionArgs::target), defaulted("action", &UiActionArgs::action),
      optional("value", &UiActionArgs::value),   defaulted("observe", &UiActionArgs::observe),
      optional("query", &UiActionArgs::query),   defaulted("wait", &UiActionArgs::wait),
  };
};

template <>
struct Table<ActivateArgs> {
  static constexpr std::tuple fields{
      required("window", &ActivateArgs::window),
      defaulted("observe", &ActivateArgs::observe),
  };
};

template <>
struct Table<OpenArgs> {
  static constexpr std::tuple fields{
      required("target", &OpenArgs::target),
      defaulted("reveal", &OpenArgs::reveal),
      defaulted("show", &OpenArgs::show),
      defaulted("wait", &OpenArgs::wait),
      defaulted("background", &OpenArgs::background),
      optional("app", &OpenArgs::app),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(MenuArgs)
TALVORO_ARGS_RECORD(UiActionArgs)
TALVORO_ARGS_RECORD(ActivateArgs)
TALVORO_ARGS_RECORD(OpenArgs)

}  // namespace talvoro::tools
