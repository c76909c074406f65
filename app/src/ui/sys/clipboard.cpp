#include "ui/sys/clipboard.h"

#include <chrono>

#include "base/utf.h"
#include "os/clipboard.h"
#include "os/clock.h"

namespace talvoro::ui {

std::string open_clipboard_text() {
  std::optional<std::u16string> units = os::clipboard_unicode_text(kClipboardReadUnits);
  // A unit outside a valid surrogate pair becomes U+FFFD.
  return units ? utf16_to_utf8(*units) : std::string();
}

std::string clipboard_get_text() {
  if (!os::open_clipboard()) return {};
  std::string text = open_clipboard_text();
  os::close_clipboard();
  return text;
}

bool open_clipboard_waiting() {
  for (int attempt = 0; attempt < kClipboardOpenAttempts; ++attempt) {
    if (os::open_clipboard()) return true;
    os::clock().sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool clipboard_set_text(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  units.push_back(u'\0');
  if (!open_clipboard_waiting()) return false;
  os::empty_clipboard();
  // A failed allocation leaves the clipboard empty.
  const bool set = os::set_clipboard_unicode_text(units);
  os::close_clipboard();
  return set;
}

}  // namespace talvoro::ui
