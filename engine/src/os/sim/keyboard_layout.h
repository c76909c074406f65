#pragma once
// The stand-in desktop's keyboard layout: what VkKeyScanW and MapVirtualKeyW answer. US English
// unless a test chooses another.

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace talvoro::os::sim {

// Character to VkKeyScanW's answer: the virtual key in the low byte, the shift state (1 Shift,
// 2 Ctrl, 4 Alt) in the high byte.
using KeyboardLayout = std::unordered_map<char16_t, std::int16_t>;

KeyboardLayout us_keyboard_layout();
// Russian (ЙЦУКЕН) letters and punctuation over the US digits row.
KeyboardLayout russian_keyboard_layout();

// The layout every thread types with; reset_input() puts US English back.
void set_keyboard_layout(KeyboardLayout layout);

// VkKeyScanW on the current layout: -1 for a character it has no key for.
std::int16_t layout_key_scan(char16_t ch);
// The character a key types on the current layout with or without Shift (no Ctrl or Alt).
std::optional<char16_t> layout_character(std::uint16_t vk, bool shift);
// MapVirtualKeyW with MAPVK_VK_TO_VSC: set-1 scan codes of a 101-key keyboard; 0 for keys without.
std::uint16_t scan_code_of(std::uint16_t vk);

}  // namespace talvoro::os::sim
