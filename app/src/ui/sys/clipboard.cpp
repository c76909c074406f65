#include "ui/sys/clipboard.h"

#include <chrono>

#include "base/utf.h"
#include "os/clipboard.h"
#include "os/clock.h"

namespace talvoro::ui {

std::string clipboard_get_text() {
  if (!os::open_clipboard()) return {};
  std::optional<std::u16string> units = os::clipboard_unicode_text(kClipboardReadUnits);
  os::close_clipboard();
  // A unit outside a valid surrogate pair becomes U+FFFD.
  return units ? utf16_to_utf8(*units) : std::string();
}

void clipboard_set_text(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  units.push_back(u'\0');
  bool open = false;
  for (int attempt = 0; attempt < kClipboardOpenAttempts && !open; ++attempt) {
    open = os::open_clipboard();
    if (!open) os::clock().sleep_for(std::chrono::milliseconds(20));
  }
  if (!open) return;
  os::empty_clipboard();
  // A failed allocation leaves the clipboard empty.
  os::set_clipboard_unicode_text(units);
  os::close_clipboard();
}

}  // namespace talvoro::ui
