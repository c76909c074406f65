#include "wm/app_key.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::wm {

std::string app_key(std::string_view app_name) {
  std::string lowered = to_lower(trim(app_name));
  if (!lowered.ends_with(".exe")) lowered += ".exe";
  std::string key;
  key.reserve(lowered.size());
  for (std::size_t pos = 0; pos < lowered.size();) {
    char32_t cp = next_code_point(lowered, pos);
    bool kept = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || cp == '.' || cp == '-' || cp == '_';
    key.push_back(kept ? static_cast<char>(cp) : '_');
  }
  return key;
}

}  // namespace talvoro::wm
