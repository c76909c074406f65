#include "base/windows_names.h"

#include <cctype>

namespace talvoro {

std::string windows_file_name(std::string_view text) {
  std::size_t cut = text.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
  // A drive-relative "C:notepad.exe", then a stream after the name ("name:stream:$DATA").
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    name.remove_prefix(2);
  name = name.substr(0, name.find(':'));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return std::string(name);
}

}  // namespace talvoro
