#pragma once
// Unicode text on the system clipboard, for the text fields, the window pages and voice commands.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvoro::ui {

// Longer clipboard texts are cut here, in UTF-16 units.
inline constexpr std::size_t kClipboardReadUnits = 1'048'576;
inline constexpr int kClipboardOpenAttempts = 10;

// The clipboard's text; empty when it holds none or another program holds the clipboard.
std::string clipboard_get_text();
// Replaces the clipboard's content; tries for about 200 ms while another program holds it, and is
// false when it could not.
bool clipboard_set_text(std::string_view text);

// Opens the clipboard, trying for about 200 ms while another program holds it.
bool open_clipboard_waiting();
// The text of the clipboard this thread has open; empty when it holds none.
std::string open_clipboard_text();

}  // namespace talvoro::ui
