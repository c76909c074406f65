#include "shell/install.h"

#include "base/unicode.h"
#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/connect.h"
#include "clients/connected_record.h"
#include "config/folders.h"
#include "config/port.h"
#include "os/files.h"
#include "shell/admin_task.h"
#include "shell/admin_task_control.h"
#include "shell/icon_file.h"
#include "shell/schtasks.h"
#include "shell/shortcuts.h"

namespace talvoro::shell {

namespace {

std::function<Result<void>()> link_step(std::string_view kind, bool hidden) {
  return [kind, hidden]() -> Result<void> {
    auto made = create_shortcut(kProductName, kind, hidden);
    if (!made) return fail(made.error());
    return {};
  };
}

// The program of an administrator task that an older program file of the install folder left,
// in its own letter case; none when there is no such task to refresh.
std::optional<std::string> stale_task_program(const std::string& definition) {
  std::optional<std::string> command = task_command_text(definition);
  if (!command) return std::nullopt;
  const std::string folder = to_lower(os::path_to_utf8(install_root())) +
                             static_cast<char>(std::filesystem::path::preferred_separator);
  if (to_lower(*command).rfind(folder, 0) != 0 || admin_task_installed()) return std::nullopt;
  return command;
}

}  // namespace

void run_install_step(bool dry_run, std::vector<std::string>& lines, std::string_view label,
                      const std::function<Result<void>()>& step) {
  if (dry_run) {
    lines.push_back("would: " + std::string(label));
    return;
  }
  Result<void> done = step();
  lines.push_back(done ? "ok: " + std::string(label)
                       : "FAILED: " + std::string(label) + ": " + done.error().text());
}

std::vector<std::string> install_shortcuts(bool dry_run) {
  std::vector<std::string> lines;
  const std::filesystem::path icon = icon_file_path();
  run_install_step(dry_run, lines, "icon " + os::path_to_utf8(icon), [&] { return write_icon_file(icon); });
  for (std::string_view kind : {"desktop", "startmenu"})
    run_install_step(dry_run, lines, "shortcut " + os::path_to_utf8(shortcut_path(kProductName, kind)),
                     link_step(kind, false));
  // Install never turns autostart on: only an existing Startup link is written again.
  if (os::path_exists(shortcut_path(kProductName, "startup")))
    run_install_step(dry_run, lines, "autostart shortcut", link_step("startup", true));

  const SchtasksRun definition = run_schtasks({"/Query", "/TN", std::string(kAdminTaskName), "/XML"});
  if (definition.exit_code == 0) {
    if (std::optional<std::string> old_program = stale_task_program(definition.output)) {
      const bool logon = definition.output.find("<LogonTrigger") != std::string::npos;
      run_install_step(dry_run, lines,
                       "administrator task: " + *old_program + " -> " + clients::exe_path_text(),
                       [logon] { return create_admin_task(logon); });
    }
  }

  const std::string url = server_url();
  for (const clients::ClientSpec& client : clients::client_catalogue()) {
    // An entry the user switched off in the client stays off: only Connect turns it on.
    if (!clients::is_connected_here(client) || clients::client_status(client, url) == "missing" ||
        clients::entry_switched_off(client))
      continue;
    run_install_step(dry_run, lines, "AI app " + std::string(client.display_name),
                     [&] { return clients::connect_client(client, url); });
  }
  return lines;
}

int run_install(bool dry_run) {
  int code = 0;
  for (const std::string& line : install_shortcuts(dry_run)) {
    os::write_stdout(line + "\n");
    if (line.rfind("FAILED", 0) == 0) code = 1;
  }
  return code;
}

void run_uninstall() {
  for (const clients::ClientSpec& client : clients::client_catalogue())
    if (clients::is_connected_here(client)) (void)clients::disconnect_client(client);
  (void)remove_admin_task();
  for (std::string_view kind : {"startup", "desktop", "startmenu"}) remove_shortcut(kProductName, kind);
}

}  // namespace talvoro::shell
