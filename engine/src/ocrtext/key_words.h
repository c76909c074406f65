#pragma once
// The words that name keys or parts of key labels, against which key labels in screen text are
// recognised.

#include <array>
#include <string_view>

namespace talvoro::ocrtext {

// Not the table of key names: "ins", "caps" and "prtsc" are words but not names.
inline constexpr std::array<std::string_view, 64> KEY_WORDS = {
    "home",  "end",    "page",      "up",     "down",    "pgup",   "pgdn",   "insert",   "ins",   "delete",
    "del",   "tab",    "shift",     "ctrl",   "control", "alt",    "space",  "spacebar", "enter", "return",
    "esc",   "escape", "backspace", "caps",   "lock",    "num",    "numpad", "scroll",   "pause", "break",
    "print", "screen", "prtsc",     "win",    "windows", "menu",   "lmb",    "rmb",      "mmb",   "mouse",
    "wheel", "left",   "right",     "middle", "button",  "lshift", "rshift", "lctrl",    "rctrl", "lalt",
    "ralt",  "arrow",  "+",         "/",      "-",       "=",      "[",      "]",        ";",     "'",
    ",",     ".",      "`",         "\\"};

bool is_key_word(std::string_view word);

}  // namespace talvoro::ocrtext
