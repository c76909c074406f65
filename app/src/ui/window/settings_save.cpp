#include "ui/window/settings_save.h"

#include "base/unicode.h"
#include "blocklist/blocklist.h"
#include "config/env.h"
#include "config/folders.h"
#include "config/port.h"
#include "config/setting_values.h"
#include "i18n/tr.h"
#include "launch/starting.h"
#include "map/engine_settings.h"
#include "os/files.h"
#include "shell/admin_task_control.h"
#include "shell/schtasks.h"
#include "shell/shortcuts.h"
#include "ui/loop/ui_app.h"
#include "ui/loop/ui_event.h"

namespace talvoro::ui {

namespace {

using i18n::tr;
using namespace std::chrono_literals;

// The notice shows for 4 s; the redraw that takes it away comes just after.
constexpr auto kNoticeRedraw = 4100ms;

void error_box(const UiApp& app, std::string text) {
  start_message_box_worker(MessageBoxJob{
      std::move(text), app.page_state.main_handle.value_or(os::WindowHandle{}), MessageBoxKind::Error});
}

// The Startup shortcut, or the administrator task's logon trigger while the task exists.
Result<void> apply_autostart(bool on) {
  if (on == shell::autostart_enabled()) return {};
  if (shell::admin_task_exists()) return shell::create_admin_task(on);
  if (!on) {
    shell::remove_shortcut(shell::kProductName, "startup");
    return {};
  }
  Result<std::filesystem::path> link = shell::create_shortcut(shell::kProductName, "startup", true);
  if (!link) return fail(link.error());
  return {};
}

}  // namespace

std::vector<std::string> block_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) names.emplace_back(line);
    start = end + 1;
  }
  return names;
}

Result<Settings> settings_updates(const SettingsForm& form) {
  // Port 0 would be no port at the next start: refused like any other number outside 1 to 65535.
  const std::optional<std::uint16_t> port = parse_port_env(trim(form.port));
  // The rates by the rule of their environment variables: a whole signed 64-bit decimal.
  const std::optional<std::int64_t> fps = parse_env_integer(form.fps);
  const std::optional<std::int64_t> idle = parse_env_integer(form.idle_fps);
  if (!port || !fps || !idle) return fail(Error::value(tr("Порт и частоты должны быть целыми числами")));
  Settings updates = Settings::object();
  updates["port"] = *port;
  updates["fps"] = *fps;
  updates["idle_fps"] = *idle;
  updates["ocr"] = std::string(kOcrChoices.at(form.ocr < kOcrChoices.size() ? form.ocr : 0));
  updates["detector"] = form.detector;
  updates["hybrid"] = form.hybrid;
  updates["indicator"] = form.indicator;
  updates["hotkey"] = form.hotkey;
  updates["start_hidden"] = form.start_hidden;
  updates["answer_panel"] = form.answer_panel;
  updates["answer_key"] =
      std::string(kAnswerKeyChoices.at(form.answer_key < kAnswerKeyChoices.size() ? form.answer_key : 1));
  updates["share_overlays"] = form.share_overlays;
  updates["allow_takeover"] = form.allow_takeover;
  updates["block"] = block_names(form.block);
  return updates;
}

void save_settings_form(UiApp& app) {
  WindowPageState& page = app.page_state;
  Result<Settings> updates = settings_updates(page.settings_form);
  if (!updates) {
    error_box(app, updates.error().message);
    return;
  }
  const std::int64_t old_port = setting_integer(load_settings(), "port").value_or(kDefaultPort);
  if (Result<void> saved = save_settings(*updates); !saved) {
    error_box(app, saved.error().text());
    return;
  }
  // The list the guard asks holds the user's names from now on, not from the next start.
  blocklist::rebuild_blocklist_from_settings(load_settings());
  if (map::Engine* engine = app.screen_engine ? app.screen_engine() : nullptr)
    map::apply_capture_settings(*engine);
  if (Result<void> autostart = apply_autostart(page.settings_form.autostart); !autostart)
    error_box(app, tr("Не удалось настроить автозапуск: {e}", {{"e", autostart.error().text()}}));
  const bool new_port = (*updates)["port"].get<std::int64_t>() != old_port;
  page.settings_notice.emplace(new_port ? tr("Сохранено · новый порт после перезапуска") : tr("Сохранено"),
                               os::clock().now());
  start_post_after_delay(kNoticeRedraw, UiEvent::of(UiEventTag::Redraw));
}

void create_program_shortcuts(UiApp& app) {
  std::string made;
  for (std::string_view kind : {"desktop", "startmenu"}) {
    Result<std::filesystem::path> link = shell::create_shortcut(shell::kProductName, kind, false);
    if (!link) {
      error_box(app, tr("Не удалось создать ярлыки: {e}", {{"e", link.error().text()}}));
      return;
    }
    made += (made.empty() ? "" : "\n") + os::path_to_utf8(*link);
  }
  start_message_box_worker(MessageBoxJob{tr("Ярлыки созданы:\n") + made,
                                         app.page_state.main_handle.value_or(os::WindowHandle{}),
                                         MessageBoxKind::Information});
}

void open_data_folder() {
  (void)launch::shell_open(os::path_to_utf8(data_dir()));
}

}  // namespace talvoro::ui
