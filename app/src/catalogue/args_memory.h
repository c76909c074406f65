#pragma once
// The argument records of `app_notes`, `save_app_notes` and `label_icons`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/args.h"

namespace talvoro::tools {

struct AppNotesArgs {
  std::optional<std::string> app;

  bool operator==(const AppNotesArgs&) const = default;
};
TALVORO_DECLARE_ARGS(AppNotesArgs)
inline Result<AppNotesArgs> read_app_notes_args(const nlohmann::ordered_json& object) {
  return read_args<AppNotesArgs>(object);
}

struct SaveAppNotesArgs {
  std::string text;
  std::optional<std::string> app;
  bool append = false;

  bool operator==(const SaveAppNotesArgs&) const = default;
};
TALVORO_DECLARE_ARGS(SaveAppNotesArgs)
inline Result<SaveAppNotesArgs> read_save_app_notes_args(const nlohmann::ordered_json& object) {
  return read_args<SaveAppNotesArgs>(object);
}

struct LabelIconsArgs {
  JsonMap labels;
  std::optional<std::string> app;

  bool operator==(const LabelIconsArgs&) const = default;
};
TALVORO_DECLARE_ARGS(LabelIconsArgs)
inline Result<LabelIconsArgs> read_label_icons_args(const nlohmann::ordered_json& object) {
  return read_args<LabelIconsArgs>(object);
}

}  // namespace talvoro::tools
