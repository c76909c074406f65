#pragma once
// The argument record of `screen`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct ScreenArgs {
  std::optional<std::int64_t> since;
  std::optional<std::string> filter;
  std::optional<std::string> query;
  std::optional<std::string> window;
  std::optional<std::string> region;
  std::optional<bool> ocr;
  std::optional<std::string> scope;
  std::optional<std::int64_t> limit;

  bool operator==(const ScreenArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ScreenArgs)
inline Result<ScreenArgs> read_screen_args(const nlohmann::ordered_json& object) {
  return read_args<ScreenArgs>(object);
}

}  // namespace talvoro::tools
