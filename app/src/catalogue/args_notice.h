#pragma once
// The argument records of `notify_user` and `show_answer`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct NotifyArgs {
  std::string message;
  std::string kind = "done";

  bool operator==(const NotifyArgs&) const = default;
};
TALVORO_DECLARE_ARGS(NotifyArgs)
inline Result<NotifyArgs> read_notify_args(const nlohmann::ordered_json& object) {
  return read_args<NotifyArgs>(object);
}

struct ShowAnswerArgs {
  std::string text;
  std::optional<std::vector<std::string>> images;
  std::optional<std::string> title;

  bool operator==(const ShowAnswerArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ShowAnswerArgs)
inline Result<ShowAnswerArgs> read_show_answer_args(const nlohmann::ordered_json& object) {
  return read_args<ShowAnswerArgs>(object);
}

}  // namespace talvoro::tools
