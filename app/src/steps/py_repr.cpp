#include "steps/py_repr.h"

namespace talvoro::steps {

std::string py_repr(std::string_view text) {
  if (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos)
    return "\"" + std::string(text) + "\"";
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

}  // namespace talvoro::steps
