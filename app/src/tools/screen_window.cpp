#include "tools/screen_window.h"

#include <algorithm>

#include "base/quoting.h"
#include "base/utf.h"
#include "catalogue/arg_errors.h"

namespace talvoro::tools {

std::string window_not_found_text(std::string_view name) {
  std::string text = "window " + quoted_text(echo_cut(name)) + " not found";
  std::replace(text.begin(), text.end(), '"', '\'');
  return text;
}

std::string same_name_note(const std::vector<map::ListedWindow>& matches) {
  if (matches.size() < 2) return "";
  std::string list;
  std::size_t end = std::min(matches.size(), kSameNameWindowsNamed + 1);
  for (std::size_t i = 1; i < end; ++i) {
    if (i > 1) list += ", ";
    list += matches[i].id + " \"" + std::string(utf8_prefix(matches[i].title, kSameNameTitleChars)) + "\"";
  }
  return "\n(also titled like it: " + list + " -- screen(window=<id>) reads one of them)";
}

}  // namespace talvoro::tools
