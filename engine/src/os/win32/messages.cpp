#include <windows.h>

#include <algorithm>

#include "os/windows.h"

namespace talvoro::os {

namespace {
HWND hwnd_of(WindowHandle h) {
  return reinterpret_cast<HWND>(h.value);
}
}  // namespace

std::optional<std::intptr_t> send_message_timeout(WindowHandle h, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam,
                                                  std::uint32_t timeout_ms) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(hwnd_of(h), message, WPARAM(wparam), LPARAM(lparam), SMTO_ABORTIFHUNG, timeout_ms,
                           &result))
    return std::nullopt;
  return std::intptr_t(result);
}

std::optional<std::intptr_t> send_message_timeout_text(WindowHandle h, std::uint32_t message,
                                                       std::uintptr_t wparam, std::u16string_view text,
                                                       std::uint32_t timeout_ms) {
  std::u16string copy(text);
  return send_message_timeout(h, message, wparam, reinterpret_cast<std::intptr_t>(copy.c_str()), timeout_ms);
}

std::optional<std::u16string> window_text_message(WindowHandle h, std::size_t max_units,
                                                  std::uint32_t timeout_ms) {
  auto length = send_message_timeout(h, WM_GETTEXTLENGTH, 0, 0, timeout_ms);
  if (!length || *length < 0) return std::nullopt;
  std::size_t units = std::min(max_units, static_cast<std::size_t>(*length));
  std::u16string buffer(units + 1, u'\0');
  auto copied = send_message_timeout(h, WM_GETTEXT, buffer.size(),
                                     reinterpret_cast<std::intptr_t>(buffer.data()), timeout_ms);
  if (!copied || *copied < 0) return std::nullopt;
  buffer.resize(std::min(units, static_cast<std::size_t>(*copied)));
  return buffer;
}

std::uintptr_t window_menu(WindowHandle h) {
  return reinterpret_cast<std::uintptr_t>(GetMenu(hwnd_of(h)));
}

std::optional<std::u16string> menu_string(std::uintptr_t menu, std::uint32_t command_id,
                                          std::size_t max_units) {
  if (!menu || max_units == 0) return std::nullopt;
  std::u16string buffer(max_units, u'\0');
  int n = GetMenuStringW(reinterpret_cast<HMENU>(menu), command_id, reinterpret_cast<LPWSTR>(buffer.data()),
                         int(max_units), MF_BYCOMMAND);
  if (n <= 0) return std::nullopt;
  buffer.resize(std::size_t(n));
  return buffer;
}

}  // namespace talvoro::os
