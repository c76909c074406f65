#include "catalogue/args_pointer.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

std::string default_button() {
  return "left";
}

namespace fields {

template <>
struct Table<ScrollArgs> {
  static constexpr std::tuple fields{
      defaulted("amount", &ScrollArgs::amount),
      optional("target", &ScrollArgs::target),
      optional("x", &ScrollArgs::x),
      optional("y", &ScrollArgs::y),
      defaulted("horizontal", &ScrollArgs::horizontal),
      defaulted("observe", &ScrollArgs::observe),
      optional("query", &ScrollArgs::query),
      defaulted("wait", &ScrollArgs::wait),
  };
};

template <>
struct Table<DragArgs> {
  static constexpr std::tuple fields{
      optional("from_target", &DragArgs::from_target),
      optional("to_target", &DragArgs::to_target),
      optional("x1", &DragArgs::x1),
      optional("y1", &DragArgs::y1),
      optional("x2", &DragArgs::x2),
      optional("y2", &DragArgs::y2),
      defaulted("button", &DragArgs::button),
      defaulted("observe", &DragArgs::observe),
  };
};

template <>
struct Table<MoveMouseArgs> {
  static constexpr std::tuple fields{
      optional("target", &MoveMouseArgs::target), optional("x", &MoveMouseArgs::x),
      optional("y", &MoveMouseArgs::y),           defaulted("observe", &MoveMouseArgs::observe),
      optional("query", &MoveMouseArgs::query),   defaulted("wait", &MoveMouseArgs::wait),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(ScrollArgs)
TALVORO_ARGS_RECORD(DragArgs)
TALVORO_ARGS_RECORD(MoveMouseArgs)

}  // namespace talvoro::tools
