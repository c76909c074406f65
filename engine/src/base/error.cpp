#include "base/error.h"

#include <array>

#include <fmt/format.h>

namespace talvoro {

namespace {
constexpr std::array<std::string_view, 12> kKindNames = {
    "ValueError", "LookupError", "KeyError",   "IndexError", "PermissionError", "RuntimeError",
    "OSError",    "ToolError",   "NeedsFocus", "Aborted",    "TimeoutError",    "FileNotFoundError",
};
}  // namespace

std::string_view error_kind_name(ErrorKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string Error::text() const { return fmt::format("{}: {}", error_kind_name(kind), message); }

Error Error::os(std::int64_t win_error, std::string_view message) {
  return {ErrorKind::OSError, fmt::format("[WinError {}] {}", win_error, message)};
}

Error Error::from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    std::string_view name = kKindNames[i];
    if (text.size() >= name.size() + 2 && text.substr(0, name.size()) == name &&
        text.substr(name.size(), 2) == ": ") {
      return {static_cast<ErrorKind>(i), std::string(text.substr(name.size() + 2))};
    }
  }
  return {ErrorKind::RuntimeError, std::string(text)};
}

}  // namespace talvoro
