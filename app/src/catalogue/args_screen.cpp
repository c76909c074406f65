#include "catalogue/args_screen.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<ScreenArgs> {
  static constexpr std::tuple fields{
      optional("since", &ScreenArgs::since,
               "only changes after this seq (cheap); with window=: that window's changes only"),
      optional("filter", &ScreenArgs::filter, "'all' | 'interactive'"),
      optional("query", &ScreenArgs::query, "substring filter on name/value/role"),
      optional("window", &ScreenArgs::window, "id or title part -- also a window covered by others"),
      optional("region", &ScreenArgs::region, "'l,t,r,b'"),
      optional("ocr", &ScreenArgs::ocr, "force OCR of the foreground window (not in talvoro.exe yet)"),
      optional("scope", &ScreenArgs::scope,
               "'active' (foreground + popups/taskbar above it) | 'all' visible windows"),
      optional("limit", &ScreenArgs::limit),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(ScreenArgs)

}  // namespace talvoro::tools
