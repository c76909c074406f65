#pragma once
// Key names and key combinations as the agent writes them (ctrl+shift+s, alt+f4, enter, num7, !),
// turned into the key events that the real keyboard and the posted-message road send alike.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvoro::inputs {

// One key event of a parsed combination.
struct KeyEvent {
  std::uint16_t vk = 0;
  std::uint8_t up = 0;  // 0 press, 1 release
  bool operator==(const KeyEvent&) const = default;
};

// Shift, Ctrl, Alt, both Windows keys and the left and right forms of the first three.
inline constexpr std::array<std::uint16_t, 11> MODIFIER_KEYS = {0x10, 0x11, 0x12, 0x5B, 0x5C, 0xA0,
                                                                0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
// The modifiers that may be held for a background window: Shift and Ctrl in all their forms.
inline constexpr std::array<std::uint16_t, 6> HELD_MODIFIER_KEYS = {0x10, 0x11, 0xA0, 0xA1, 0xA2, 0xA3};
// Keys sent with the extended-key flag.
inline constexpr std::array<std::uint16_t, 18> EXTENDED_KEYS = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                                                                0x27, 0x28, 0x2D, 0x2E, 0x5B, 0x5C,
                                                                0x5D, 0x6F, 0x90, 0xA3, 0xA5, 0x2C};

bool is_modifier_key(std::uint16_t vk);
bool is_held_modifier_key(std::uint16_t vk);
bool is_extended_key(std::uint16_t vk);

// The virtual key a single key name stands for ("enter", "f5", "num7", "a"); none for a name that
// is not in the table. Compares the name as given: callers trim and lower-case it.
std::optional<std::uint16_t> key_name_code(std::string_view name);

// Parses a combination into presses of every key in order, then releases in reverse order. A
// character without a key name is looked up on the calling thread's keyboard layout, and a Shift
// it needs goes in front. Fails with "ValueError: unknown key 'foo'" or "ValueError: no key for
// '€' on this layout"; the first failing part ends the parse. A blank combination is an unknown
// key, never the plus key.
Result<std::vector<KeyEvent>> parse_key_combo(std::string_view combo);

// A text that holds a Tab or a line break: typed, its keys move on from the field or submit it.
bool text_moves_between_fields(std::string_view text);

}  // namespace talvoro::inputs
