#pragma once
// Input posted into a window that is not in front, so that the user keeps the mouse and the focus:
// clicks, key presses and typed characters as window messages under a faked activation. Also
// send_keys, the one operation that presses a key combination, with the real keyboard or, for a
// given window, by posted messages.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/step_outcome.h"
#include "map/engine_state.h"
#include "os/windows.h"

namespace talvoro::inputs {

// The lParam of a posted WM_KEYDOWN (repeat count 1) or WM_KEYUP (with the previous-state and
// transition bits): scan code << 16, the extended bit for the keys that have it.
std::intptr_t key_message_lparam(std::uint16_t vk, bool up);

// A left click at screen point x, y by posted messages to the window's root; false, with nothing
// posted, for a point outside its client area; the guard's refusal while input is not allowed.
Result<bool> post_click(os::WindowHandle window, std::int32_t x, std::int32_t y);

// Whether key presses may be posted to the window's program: Chromium and Tk windows.
bool accepts_posted_keys(os::WindowHandle window);

// Presses the combination `repeat` times (none for 0 or less). Without a window with the real
// keyboard, holding the keys `hold` seconds (a stop or a cancel lets them go early); with one by
// posted messages (the hold is not applied), which Alt and Windows-key combinations never are. A
// window that did not take the posted keys is a NeedsFocus error: real input can still do it.
Result<void> send_keys(std::string_view combo, std::int32_t repeat, double hold,
                       std::optional<os::WindowHandle> window);

// Types the text into a background window by posted characters (Tab and line feed as key
// presses), or with the real keyboard when the window is in front. `clear` first selects all and
// deletes. A window that did not take the posted input comes back as NeedsFocus (real input is
// needed); input the system refused is a Failed OSError, never to be tried again another way.
StepOutcome post_text(map::Engine& engine, os::WindowHandle window, std::string_view text, bool clear);

}  // namespace talvoro::inputs
