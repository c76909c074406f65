#pragma once
// The argument records of `click`, `type_text` and `press`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct ClickArgs {
  std::optional<std::string> target;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  std::string button = "left";
  std::int64_t count = 1;
  bool observe = true;
  std::optional<std::string> query;
  double wait = 3.0;

  bool operator==(const ClickArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ClickArgs)
inline Result<ClickArgs> read_click_args(const nlohmann::ordered_json& object) {
  return read_args<ClickArgs>(object);
}

struct TypeTextArgs {
  std::string text;
  std::optional<std::string> target;
  bool clear = false;
  bool enter = false;
  bool observe = true;
  std::optional<std::string> query;
  double wait = 3.0;

  bool operator==(const TypeTextArgs&) const = default;
};
TALVORO_DECLARE_ARGS(TypeTextArgs)
inline Result<TypeTextArgs> read_type_text_args(const nlohmann::ordered_json& object) {
  return read_args<TypeTextArgs>(object);
}

struct PressArgs {
  std::string keys;
  std::int64_t repeat = 1;
  std::optional<std::string> window;
  bool observe = true;
  double hold = 0.0;

  bool operator==(const PressArgs&) const = default;
};
TALVORO_DECLARE_ARGS(PressArgs)
inline Result<PressArgs> read_press_args(const nlohmann::ordered_json& object) {
  return read_args<PressArgs>(object);
}

}  // namespace talvoro::tools
