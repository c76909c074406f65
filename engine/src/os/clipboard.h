#pragma once
// The system clipboard as Unicode text (CF_UNICODETEXT), in the steps of the Win32 calls.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::os {

// OpenClipboard without an owner window; false while another program holds it.
bool open_clipboard();
void close_clipboard();
// EmptyClipboard.
bool empty_clipboard();
// GetClipboardData(CF_UNICODETEXT), locked: the units before the first zero unit, at most
// `max_units`; none when the clipboard holds no text or the handle cannot be locked.
std::optional<std::u16string> clipboard_unicode_text(std::size_t max_units);
// Movable global memory of the units (the terminating zero included) handed to the clipboard as
// CF_UNICODETEXT; false when it cannot be allocated or locked.
bool set_clipboard_unicode_text(std::u16string_view units_with_zero);
// EnumClipboardFormats on the open clipboard: whether it holds a format other than text (Unicode,
// ANSI and OEM text and the locale that Windows adds to them): a picture, files, rich text.
bool clipboard_holds_more_than_text();

}  // namespace talvoro::os
