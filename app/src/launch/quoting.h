#pragma once
// Names and paths inside the launcher's messages, delimited as the agent reads them elsewhere.

#include <string>
#include <string_view>

namespace talvoro::launch {

// In double quotes when the text holds an apostrophe and no double quote; otherwise in
// apostrophes, with backslashes doubled and apostrophes escaped.
inline std::string py_repr(std::string_view text) {
  const bool apostrophe = text.find('\'') != std::string_view::npos;
  const bool quote = text.find('"') != std::string_view::npos;
  if (apostrophe && !quote) return "\"" + std::string(text) + "\"";
  std::string out = "'";
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\'')
      out += "\\'";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace talvoro::launch
