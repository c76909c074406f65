#include "clients/user_folders.h"

#include <string>
#include <string_view>

#include "i18n/tr.h"
#include "os/env.h"
#include "os/files.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> folder_from_env(std::string_view name) {
  std::optional<std::string> value = os::env_var(name);
  if (!value || value->empty()) return std::nullopt;
  return os::path_from_utf8(*value);
}

std::optional<fs::path> under_home(const char* first, const char* second) {
  std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / first / second;
}

}  // namespace

std::optional<fs::path> home_dir() {
  return folder_from_env("USERPROFILE");
}

std::optional<fs::path> roaming_appdata_dir() {
  if (auto appdata = folder_from_env("APPDATA")) return appdata;
  return under_home("AppData", "Roaming");
}

std::optional<fs::path> local_appdata_dir() {
  if (auto local = folder_from_env("LOCALAPPDATA")) return local;
  return under_home("AppData", "Local");
}

std::optional<fs::path> dsh_home_dir() {
  std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".dsh";
}

std::string user_folder_unknown_text() {
  return i18n::tr("папка пользователя не найдена (USERPROFILE)");
}

}  // namespace talvoro::clients
