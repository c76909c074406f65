#pragma once
// The display name of a hold key, as the answer panel and the voice commands show it.

#include <string>
#include <string_view>

namespace talvoro::voice {

// "f13" F13, "ralt" right Alt, "rctrl" right Ctrl, "pause" Pause, "rshift" right Shift, "capslock"
// Caps Lock, the right-hand keys in the interface language; any other name unchanged.
std::string voice_key_label(std::string_view name);

}  // namespace talvoro::voice
