#include "os/locale.h"

#include <windows.h>

#include "base/utf.h"

namespace talvoro::os {

std::uint16_t user_default_ui_language() {
  return GetUserDefaultUILanguage();
}

std::string locale_name_of_language(std::uint16_t lang_id) {
  wchar_t name[85] = {};
  const int n = LCIDToLocaleName(MAKELCID(lang_id, SORT_DEFAULT), name, 85, 0);
  if (n <= 0) return "";
  return utf16_to_utf8(reinterpret_cast<const char16_t*>(name));
}

}  // namespace talvoro::os
