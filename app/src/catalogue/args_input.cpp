#include "catalogue/args_input.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<ClickArgs> {
  static constexpr std::tuple fields{
      optional("target", &ClickArgs::target), optional("x", &ClickArgs::x),
      optional("y", &ClickArgs::y),           defaulted("button", &ClickArgs::button),
      defaulted("count", &ClickArgs::count),  defaulted("observe", &ClickArgs::observe),
      optional("query", &ClickArgs::query),   defaulted("wait", &ClickArgs::wait),
  };
};

template <>
struct Table<TypeTextArgs> {
  static constexpr std::tuple fields{
      required("text", &TypeTextArgs::text),        optional("target", &TypeTextArgs::target),
      defaulted("clear", &TypeTextArgs::clear),     defaulted("enter", &TypeTextArgs::enter),
      defaulted("observe", &TypeTextArgs::observe), optional("query", &TypeTextArgs::query),
      defaulted("wait", &TypeTextArgs::wait),
  };
};

template <>
struct Table<PressArgs> {
  static constexpr std::tuple fields{
      required("keys", &PressArgs::keys),     defaulted("repeat", &PressArgs::repeat),
      optional("window", &PressArgs::window), defaulted("observe", &PressArgs::observe),
      defaulted("hold", &PressArgs::hold),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(ClickArgs)
TALVORO_ARGS_RECORD(TypeTextArgs)
TALVORO_ARGS_RECORD(PressArgs)

}  // namespace talvoro::tools
