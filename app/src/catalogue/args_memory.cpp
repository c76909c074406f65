#include "catalogue/args_memory.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<AppNotesArgs> {
  static constexpr std::tuple fields{
      optional("app", &AppNotesArgs::app),
  };
};

template <>
struct Table<SaveAppNotesArgs> {
  static constexpr std::tuple fields{
      required("text", &SaveAppNotesArgs::text),
      optional("app", &SaveAppNotesArgs::app),
      defaulted("append", &SaveAppNotesArgs::append),
  };
};

template <>
struct Table<LabelIconsArgs> {
  static constexpr std::tuple fields{
      required("labels", &LabelIconsArgs::labels),
      optional("app", &LabelIconsArgs::app),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(AppNotesArgs)
TALVORO_ARGS_RECORD(SaveAppNotesArgs)
TALVORO_ARGS_RECORD(LabelIconsArgs)

}  // namespace talvoro::tools
