#pragma once
// The argument records of `wait`, `read_text`, `screenshot` and `status`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct WaitArgs {
  std::optional<std::string> text;
  double timeout = 5.0;
  bool gone = false;
  std::optional<std::int64_t> since;
  std::optional<std::string> window;

  bool operator==(const WaitArgs&) const = default;
};
TALVORO_DECLARE_ARGS(WaitArgs)
inline Result<WaitArgs> read_wait_args(const nlohmann::ordered_json& object) {
  return read_args<WaitArgs>(object);
}

struct ReadTextArgs {
  std::optional<std::string> region;
  std::optional<std::string> window;
  std::optional<std::string> target;
  bool full = false;

  bool operator==(const ReadTextArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ReadTextArgs)
inline Result<ReadTextArgs> read_read_text_args(const nlohmann::ordered_json& object) {
  return read_args<ReadTextArgs>(object);
}

struct ScreenshotArgs {
  std::optional<std::string> region;
  std::optional<std::string> window;
  std::optional<std::string> target;
  std::int64_t max_side = 1280;
  bool annotate = false;
  std::int64_t quality = 70;

  bool operator==(const ScreenshotArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ScreenshotArgs)
inline Result<ScreenshotArgs> read_screenshot_args(const nlohmann::ordered_json& object) {
  return read_args<ScreenshotArgs>(object);
}

struct StatusArgs {
  bool threads = false;

  bool operator==(const StatusArgs&) const = default;
};
TALVORO_DECLARE_ARGS(StatusArgs)
inline Result<StatusArgs> read_status_args(const nlohmann::ordered_json& object) {
  return read_args<StatusArgs>(object);
}

}  // namespace talvoro::tools
