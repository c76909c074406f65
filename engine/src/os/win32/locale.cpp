#include "os/locale.h"

#include <windows.h>

namespace talvoro::os {

std::uint16_t user_default_ui_language() {
  return GetUserDefaultUILanguage();
}

}  // namespace talvoro::os
