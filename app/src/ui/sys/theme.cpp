#include "ui/sys/theme.h"

#include "os/env.h"
#include "os/shell.h"

namespace talvoro::ui {

bool is_dark_theme() {
  if (auto choice = os::env_var("TALVORO_THEME")) {
    if (*choice == "light") return false;
    if (*choice == "dark") return true;
  }
  auto light = os::registry_dword(os::RegistryRoot::CurrentUser,
                                  u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                  u"AppsUseLightTheme");
  return light && *light == 0;
}

}  // namespace talvoro::ui
