#include "shell/settings_snapshot.h"

#include "config/setting_values.h"
#include "config/settings.h"
#include "shell/admin_task_control.h"

namespace talvoro {

namespace {

template <std::size_t N>
std::size_t choice_of(const Settings& s, std::string_view key, const std::array<std::string_view, N>& choices,
                      std::size_t fallback) {
  const std::optional<std::string> stored = setting_text(s, key);
  if (!stored || stored->empty()) return fallback;
  for (std::size_t i = 0; i < N; ++i)
    if (choices[i] == *stored) return i;
  return fallback;
}

std::string integer_text(const Settings& s, std::string_view key, std::int64_t fallback) {
  return std::to_string(setting_int(s, key, fallback));
}

}  // namespace

SettingsForm settings_snapshot() {
  const Settings s = load_settings();
  SettingsForm form;
  form.fps = integer_text(s, "fps", 60);
  form.idle_fps = integer_text(s, "idle_fps", 15);
  form.port = integer_text(s, "port", 8765);
  form.ocr = choice_of(s, "ocr", kOcrChoices, 0);
  form.detector = setting_bool(s, "detector", true);
  form.hybrid = setting_bool(s, "hybrid", true);
  form.indicator = setting_bool(s, "indicator", true);
  form.hotkey = setting_bool(s, "hotkey", true);
  form.start_hidden = setting_bool(s, "start_hidden", false);
  form.autostart = shell::autostart_enabled();
  form.answer_panel = setting_bool(s, "answer_panel", true);
  form.answer_key = choice_of(s, "answer_key", kAnswerKeyChoices, 1);
  form.share_overlays = setting_bool(s, "share_overlays", false);
  form.allow_takeover = setting_bool(s, "allow_takeover", true);
  form.language = choice_of(s, "language", kLanguageChoices, 0);
  form.admin_rights = shell::admin_task_installed();
  const std::vector<std::string> names = setting_str_list(s, "block");
  for (std::size_t i = 0; i < names.size(); ++i) form.block += (i ? "\n" : "") + names[i];
  return form;
}

}  // namespace talvoro
