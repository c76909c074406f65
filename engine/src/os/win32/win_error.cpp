#include "os/win32/win_error.h"

#include "base/utf.h"

namespace talvoro::os {

std::string win_error_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (n && buffer) text.assign(reinterpret_cast<const char16_t*>(buffer), n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  if (text.empty()) return "Unknown error";
  return utf16_to_utf8(text);
}

Error win_error(DWORD code) {
  return Error::os(static_cast<std::int64_t>(code), win_error_message(code));
}

Error last_win_error() {
  return win_error(GetLastError());
}

}  // namespace talvoro::os
