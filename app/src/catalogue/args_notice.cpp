#include "catalogue/args_notice.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<NotifyArgs> {
  static constexpr std::tuple fields{
      required("message", &NotifyArgs::message),
      defaulted("kind", &NotifyArgs::kind),
  };
};

template <>
struct Table<ShowAnswerArgs> {
  static constexpr std::tuple fields{
      defaulted("text", &ShowAnswerArgs::text),
      optional("images", &ShowAnswerArgs::images),
      optional("title", &ShowAnswerArgs::title),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(NotifyArgs)
TALVORO_ARGS_RECORD(ShowAnswerArgs)

}  // namespace talvoro::tools
