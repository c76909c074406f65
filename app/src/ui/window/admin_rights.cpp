#include "ui/window/admin_rights.h"

#include "base/error.h"
#include "i18n/tr.h"
#include "os/files.h"
#include "shell/admin_task_control.h"
#include "shell/schtasks.h"
#include "shell/shortcuts.h"
#include "ui/loop/ui_app.h"
#include "ui/loop/ui_event.h"

namespace talvoro::ui {

namespace {

using shell::kProductName;

constexpr std::string_view kElevationRefused = "PermissionError: administrator rights were not granted (UAC)";

Result<void> switch_on() {
  const bool had_shortcut = os::path_exists(shell::shortcut_path(kProductName, "startup"));
  Result<void> created = shell::create_admin_task(had_shortcut);
  if (!created) return created;
  if (had_shortcut) shell::remove_shortcut(kProductName, "startup");
  return {};
}

Result<void> switch_off() {
  const bool had_logon = shell::admin_task_has_logon_trigger();
  Result<void> removed = shell::remove_admin_task();
  if (!removed) return removed;
  // The task's logon start goes back to the Startup shortcut.
  if (had_logon) {
    Result<std::filesystem::path> link = shell::create_shortcut(kProductName, "startup", true);
    if (!link) return fail(link.error());
  }
  return {};
}

std::string failure_message(bool wanted, const std::string& e) {
  if (e == kElevationRefused || e.find("cancel") != std::string::npos || e.find("1223") != std::string::npos)
    return i18n::tr("Windows не подтвердила права администратора, ничего не изменилось.");
  return wanted ? i18n::tr("Не удалось включить права администратора: {e}", {{"e", e}})
                : i18n::tr("Не удалось выключить права администратора: {e}", {{"e", e}});
}

}  // namespace

void toggle_admin_autostart(bool wanted, UiApp& app) {
  if (wanted != shell::admin_task_exists()) {
    Result<void> done = wanted ? switch_on() : switch_off();
    if (!done) {
      start_message_box_worker(MessageBoxJob{failure_message(wanted, done.error().text()),
                                             app.page_state.main_handle.value_or(os::WindowHandle{}),
                                             MessageBoxKind::Error});
      return;
    }
  }
  app.page_state.settings_form.admin_rights = wanted;
  post_restart();
}

const char* admin_rights_question(bool wanted) {
  return wanted
             ? "Talvoro будет запускаться с правами администратора. Windows один раз попросит подтверждение, "
               "и Talvoro перезапустится.\n\nС этими правами ИИ сможет нажимать и печатать в окнах программ, "
               "запущенных от имени администратора. Программы, которые он открывает, всё равно запускаются "
               "без этих прав.\n\nВключить?"
             : "Talvoro перезапустится без прав администратора. Окна программ, запущенных от имени "
               "администратора, станут ему недоступны.\n\nВыключить?";
}

}  // namespace talvoro::ui
