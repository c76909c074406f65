#include "catalogue/args_highlight.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<HighlightArgs> {
  static constexpr std::tuple fields{
      optional("target", &HighlightArgs::target),
      optional("query", &HighlightArgs::query),
      optional("x", &HighlightArgs::x),
      optional("y", &HighlightArgs::y),
      optional("region", &HighlightArgs::region),
      optional("label", &HighlightArgs::label),
      defaulted("move_mouse", &HighlightArgs::move_mouse),
      defaulted("timeout", &HighlightArgs::timeout),
      defaulted("wait", &HighlightArgs::wait),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(HighlightArgs)

}  // namespace talvoro::tools
