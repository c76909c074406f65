#include "catalogue/args_reading.h"

#include "catalogue/fields.h"

namespace talvoro::tools {

namespace fields {

template <>
struct Table<WaitArgs> {
  static constexpr std::tuple fields{
      optional("text", &WaitArgs::text),     defaulted("timeout", &WaitArgs::timeout),
      defaulted("gone", &WaitArgs::gone),    optional("since", &WaitArgs::since),
      optional("window", &WaitArgs::window),
  };
};

template <>
struct Table<ReadTextArgs> {
  static constexpr std::tuple fields{
      optional("region", &ReadTextArgs::region),
      optional("window", &ReadTextArgs::window),
      optional("target", &ReadTextArgs::target),
      defaulted("full", &ReadTextArgs::full),
  };
};

template <>
struct Table<ScreenshotArgs> {
  static constexpr std::tuple fields{
      optional("region", &ScreenshotArgs::region),      optional("window", &ScreenshotArgs::window),
      optional("target", &ScreenshotArgs::target),      defaulted("max_side", &ScreenshotArgs::max_side),
      defaulted("annotate", &ScreenshotArgs::annotate), defaulted("quality", &ScreenshotArgs::quality),
  };
};

template <>
struct Table<StatusArgs> {
  static constexpr std::tuple fields{
      defaulted("threads", &StatusArgs::threads, "also CPU % per thread over 1 s (not in talvoro.exe yet)"),
  };
};

}  // namespace fields

TALVORO_ARGS_RECORD(WaitArgs)
TALVORO_ARGS_RECORD(ReadTextArgs)
TALVORO_ARGS_RECORD(ScreenshotArgs)
TALVORO_ARGS_RECORD(StatusArgs)

}  // namespace talvoro::tools
