#pragma once
// The argument records of `menu`, `ui_action`, `activate_window` and `open`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct MenuArgs {
  std::string path;
  std::optional<std::string> window;
  double wait = 3.0;

  bool operator==(const MenuArgs&) const = default;
};
TALVORO_DECLARE_ARGS(MenuArgs)
inline Result<MenuArgs> read_menu_args(const nlohmann::ordered_json& object) {
  return read_args<MenuArgs>(object);
}

struct UiActionArgs {
  std::optional<std::string> target;
  std::string action = "invoke";
  std::optional<std::string> value;
  bool observe = true;
  std::optional<std::string> query;
  double wait = 3.0;

  bool operator==(const UiActionArgs&) const = default;
};
TALVORO_DECLARE_ARGS(UiActionArgs)
inline Result<UiActionArgs> read_ui_action_args(const nlohmann::ordered_json& object) {
  return read_args<UiActionArgs>(object);
}

struct ActivateArgs {
  std::string window;
  bool observe = true;

  bool operator==(const ActivateArgs&) const = default;
};
TALVORO_DECLARE_ARGS(ActivateArgs)
inline Result<ActivateArgs> read_activate_args(const nlohmann::ordered_json& object) {
  return read_args<ActivateArgs>(object);
}

struct OpenArgs {
  std::string target;
  bool reveal = false;
  bool show = true;
  double wait = 10.0;
  bool background = false;
  std::optional<std::string> app;

  bool operator==(const OpenArgs&) const = default;
};
TALVORO_DECLARE_ARGS(OpenArgs)
inline Result<OpenArgs> read_open_args(const nlohmann::ordered_json& object) {
  return read_args<OpenArgs>(object);
}

}  // namespace talvoro::tools
