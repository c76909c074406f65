#include "shell/shortcuts.h"

#include "clients/catalogue.h"
#include "config/folders.h"
#include "os/env.h"
#include "os/files.h"
#include "os/shell.h"

namespace talvoro::shell {

std::filesystem::path shortcut_path(std::string_view name, std::string_view kind) {
  const std::filesystem::path file = os::path_from_utf8(std::string(name) + ".lnk");
  if (kind == "desktop") return os::desktop_folder() / file;
  std::filesystem::path programs = os::path_from_utf8(os::env_var("APPDATA").value_or("")) / "Microsoft" /
                                   "Windows" / "Start Menu" / "Programs";
  if (kind == "startup") return programs / "Startup" / file;
  return programs / file;
}

Result<std::filesystem::path> create_shortcut(std::string_view name, std::string_view kind, bool hidden) {
  const std::filesystem::path path = shortcut_path(name, kind);
  std::error_code ignored;
  if (path.has_parent_path()) (void)os::create_folders(path.parent_path());
  std::filesystem::remove(path, ignored);
  os::ShellLinkSpec link{clients::exe_path_text(), hidden ? "app --hidden" : "app",
                         os::path_to_utf8(install_root()), std::string(kLinkDescription), std::nullopt};
  if (const std::filesystem::path icon = icon_file_path(); os::path_exists(icon)) link.icon_file = icon;
  if (auto saved = os::save_shell_link(path, link); !saved) return fail(Error::os(saved.error()));
  return path;
}

void remove_shortcut(std::string_view name, std::string_view kind) {
  std::error_code ignored;
  std::filesystem::remove(shortcut_path(name, kind), ignored);
}

std::filesystem::path icon_file_path() {
  return install_root() / "icons" / "Talvoro-v4.ico";
}

}  // namespace talvoro::shell
