#include "os/env.h"

#include <cstdlib>

#include "base/utf.h"

namespace talvoro::os {

std::optional<std::string> env_var(std::string_view name) {
  std::string n(name);
  const char* value = std::getenv(n.c_str());
  if (!value) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool set_env_var(std::string_view name, const std::optional<std::string>& value) {
  std::string n(name);
  if (n.empty() || n.find('=') != std::string::npos) return false;
  if (!value) return unsetenv(n.c_str()) == 0;
  return setenv(n.c_str(), value->c_str(), 1) == 0;
}

}  // namespace talvoro::os
