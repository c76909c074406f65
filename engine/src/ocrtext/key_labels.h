#pragma once
// Texts on screen that name a key or a key combination ("Ctrl+Shift+S", "F12", "Page Up").

#include <string_view>

namespace talvoro::ocrtext {

// True when every word of the text, with blanks around each "+", is a key word, a single
// character, "f" and digits, or digits only. Texts with a byte outside ASCII never are.
bool key_label_text(std::string_view text);

}  // namespace talvoro::ocrtext
