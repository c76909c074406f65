#include "os/clipboard.h"

#include <windows.h>

#include <cstring>

namespace talvoro::os {

bool open_clipboard() {
  return OpenClipboard(nullptr) != FALSE;
}

void close_clipboard() {
  CloseClipboard();
}

bool empty_clipboard() {
  return EmptyClipboard() != FALSE;
}

std::optional<std::u16string> clipboard_unicode_text(std::size_t max_units) {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::nullopt;
  const auto* units = static_cast<const char16_t*>(GlobalLock(data));
  if (!units) return std::nullopt;
  // Never past the memory's own size, whatever zero the text lacks.
  const std::size_t room = GlobalSize(data) / sizeof(char16_t);
  std::size_t n = 0;
  while (n < max_units && n < room && units[n] != u'\0') ++n;
  std::u16string text(units, n);
  GlobalUnlock(data);
  return text;
}

bool set_clipboard_unicode_text(std::u16string_view units_with_zero) {
  const std::size_t bytes = units_with_zero.size() * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  void* p = GlobalLock(memory);
  if (!p) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(p, units_with_zero.data(), bytes);
  GlobalUnlock(memory);
  // The clipboard owns the memory once it took it.
  if (!SetClipboardData(CF_UNICODETEXT, memory)) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

bool clipboard_holds_more_than_text() {
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f))
    if (f != CF_TEXT && f != CF_OEMTEXT && f != CF_UNICODETEXT && f != CF_LOCALE) return true;
  return false;
}

}  // namespace talvoro::os
