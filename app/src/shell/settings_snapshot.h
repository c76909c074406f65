#pragma once
// The Settings page's editable copy of the stored settings: rates and port as texts, choices as
// indices, switches as flags, the blocklist one name a line, and the two states of the shell
// integration the page's switches show.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace talvoro {

// The stored texts of the choices, by index.
inline constexpr std::array<std::string_view, 3> kOcrChoices{"auto", "on", "off"};
inline constexpr std::array<std::string_view, 6> kAnswerKeyChoices{"rctrl",    "ralt", "rshift",
                                                                   "capslock", "f13",  "pause"};
inline constexpr std::array<std::string_view, 3> kLanguageChoices{"", "ru", "en"};

struct SettingsForm {
  std::string fps = "60";
  std::string idle_fps = "15";
  std::string port = "8765";
  std::size_t ocr = 0;
  bool detector = true;
  bool hybrid = true;
  bool indicator = true;
  bool hotkey = true;
  bool start_hidden = false;
  bool autostart = false;
  bool answer_panel = true;
  std::size_t answer_key = 1;
  bool share_overlays = false;
  bool allow_takeover = true;
  std::size_t language = 0;
  bool admin_rights = false;
  std::string block;
};

// The stored settings read once, and the autostart and administrator task states asked of the
// Task Scheduler now. Never fails.
SettingsForm settings_snapshot();

}  // namespace talvoro
