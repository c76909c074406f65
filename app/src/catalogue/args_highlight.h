#pragma once
// The argument record of `highlight`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct HighlightArgs {
  std::optional<std::string> target;
  std::optional<std::string> query;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  std::optional<std::string> region;
  std::optional<std::string> label;
  bool move_mouse = true;
  double timeout = 30.0;
  double wait = 3.0;

  bool operator==(const HighlightArgs&) const = default;
};
TALVORO_DECLARE_ARGS(HighlightArgs)
inline Result<HighlightArgs> read_highlight_args(const nlohmann::ordered_json& object) {
  return read_args<HighlightArgs>(object);
}

}  // namespace talvoro::tools
