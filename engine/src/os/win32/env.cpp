/*
 * Reads, sets and removes environment variables of this process, converting between the callers'
 * UTF-8 and the UTF-16 of Windows.
 */
#include "os/env.h"

#include <windows.h>

#include "base/utf.h"

namespace talvoro::os {

namespace {

bool has_unpaired_surrogate(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
      // Steps over the low half, which would otherwise be reported as unpaired.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

std::wstring wide(std::string_view text) {
  std::u16string w = utf8_to_utf16(text);
  return std::wstring(w.begin(), w.end());
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
  std::wstring wname = wide(name);
  std::wstring buffer(256, L'\0');
  for (;;) {
    // A successful call may leave an older error code standing, which would make an empty value
    // look missing.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // An empty value also returns 0; only "not found" sets the error.
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    // On success n leaves out the terminator: 255 characters fit in 256, while 256 return 257 and
    // go round again.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(n, L'\0');  // n counts the terminating zero when the buffer was too small
  }
  std::u16string value(buffer.begin(), buffer.end());
  // A lone surrogate has no UTF-8 form.
  if (has_unpaired_surrogate(value)) return std::nullopt;
  return utf16_to_utf8(value);
}

bool set_env_var(std::string_view name, const std::optional<std::string>& value) {
  std::wstring wname = wide(name);
  // Removing a variable that doesn't exist counts as success.
  if (!value)
    return SetEnvironmentVariableW(wname.c_str(), nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  std::wstring wvalue = wide(*value);
  return SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) != 0;
}

}  // namespace talvoro::os
