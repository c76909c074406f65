#pragma once
// The argument records of `scroll`, `drag` and `move_mouse`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

// The mouse button of a drag when none is given.
std::string default_button();

struct ScrollArgs {
  std::int64_t amount = -5;
  std::optional<std::string> target;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  bool horizontal = false;
  bool observe = true;
  std::optional<std::string> query;
  double wait = 3.0;

  bool operator==(const ScrollArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ScrollArgs)
inline Result<ScrollArgs> read_scroll_args(const nlohmann::ordered_json& object) {
  return read_args<ScrollArgs>(object);
}

struct DragArgs {
  std::optional<std::string> from_target;
  std::optional<std::string> to_target;
  std::optional<std::int64_t> x1;
  std::optional<std::int64_t> y1;
  std::optional<std::int64_t> x2;
  std::optional<std::int64_t> y2;
  std::string button = default_button();
  bool observe = true;

  bool operator==(const DragArgs&) const = default;
};
TALVORO_DECLARE_ARGS(DragArgs)
inline Result<DragArgs> read_drag_args(const nlohmann::ordered_json& object) {
  return read_args<DragArgs>(object);
}

struct MoveMouseArgs {
  std::optional<std::string> target;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  bool observe = true;
  std::optional<std::string> query;
  double wait = 3.0;

  bool operator==(const MoveMouseArgs&) const = default;
};
TALVORO_DECLARE_ARGS(MoveMouseArgs)
inline Result<MoveMouseArgs> read_move_mouse_args(const nlohmann::ordered_json& object) {
  return read_args<MoveMouseArgs>(object);
}

}  // namespace talvoro::tools
