#pragma once
// Real mouse and keyboard input: clicks at a point, parsed key events, and arbitrary Unicode text,
// each behind the input guard. Synchronous, on the calling thread.
//
// One process-wide, re-entrant input lock serialises whole real-input operations: a click, one
// text with its pauses between batches, a key combination with its hold, a drag with its steps.
// Without it two tool calls typing at once would mix their keystrokes. Posted input to other
// windows does not take it.

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "base/error.h"
#include "inputs/key_names.h"
#include "os/input.h"

namespace talvoro::inputs {

using InputLock = std::unique_lock<std::recursive_mutex>;
// Held for one whole real-input operation; the operations below take it themselves, and callers
// that put several of them together (a drag) hold it around all of them.
[[nodiscard]] InputLock lock_real_input();

struct MouseButton {
  std::uint32_t press = 0;  // MOUSEEVENTF_ flags
  std::uint32_t release = 0;
  bool operator==(const MouseButton&) const = default;
};

// "left", "right" or "middle", exactly; anything else is a KeyError naming it in single quotes.
Result<MouseButton> parse_mouse_button(std::string_view name);

// One SendInput call. Records the system did not take are an OSError with its reason ("the
// system did not accept the input" when it gives none); a partial send is never repeated, since
// a retry would type a text twice.
Result<void> send_inputs(std::span<const os::Input> inputs);
Error input_refused(const os::SystemError& error);

// The keyboard record of a virtual-key press or release: its scan code, and the extended flag for
// the keys that need it.
os::KeyboardInput key_record(std::uint16_t vk, bool up);

// Moves the cursor to x, y (guarded), then clicks `count` times at 40 ms intervals; count 0
// only moves.
Result<void> real_click(std::int32_t x, std::int32_t y, std::string_view button, std::uint32_t count);

// The events in one SendInput call.
Result<void> send_key_events(std::span<const KeyEvent> events);

// What type_text_real typed: the whole text, or its first `chars` characters when the keyboard
// time of the call (or of its batch) ran out.
struct TypedText {
  std::size_t chars = 0;
  bool cut = false;
  bool batch_bound = false;  // the batch's bound cut it, not the call's
};

// Types the text as Unicode input in batches of at least 64 records with a 4 ms pause after each;
// Tab and line feed as real key presses. The guard runs before every batch; a refusal leaves what
// was sent typed and sends nothing more. Typing stops between two batches once the keyboard time
// left to the call (keyboard_time.h) is used up; a batch whose time is gone types nothing.
Result<TypedText> type_text_real(std::string_view text);

}  // namespace talvoro::inputs
