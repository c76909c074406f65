#pragma once
// Generated input: SendInput records, the cursor, the keyboard layout and key-state tables, and
// messages posted into other programs' windows. Close to the Win32 calls of the same names.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "os/windows.h"

namespace talvoro::os {

// MOUSEEVENTF_ flags, Win32 values.
namespace mouse_flag {
inline constexpr std::uint32_t kMove = 0x0001;
inline constexpr std::uint32_t kLeftDown = 0x0002;
inline constexpr std::uint32_t kLeftUp = 0x0004;
inline constexpr std::uint32_t kRightDown = 0x0008;
inline constexpr std::uint32_t kRightUp = 0x0010;
inline constexpr std::uint32_t kMiddleDown = 0x0020;
inline constexpr std::uint32_t kMiddleUp = 0x0040;
inline constexpr std::uint32_t kWheel = 0x0800;
inline constexpr std::uint32_t kAbsolute = 0x8000;
}  // namespace mouse_flag

// KEYEVENTF_ flags, Win32 values.
namespace key_flag {
inline constexpr std::uint32_t kExtendedKey = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kUnicode = 0x0004;
}  // namespace key_flag

struct MouseInput {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  bool operator==(const MouseInput&) const = default;
};

struct KeyboardInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
  bool operator==(const KeyboardInput&) const = default;
};

using Input = std::variant<MouseInput, KeyboardInput>;

// Why the system refused a call: GetLastError and the system's text for it (empty for code 0).
struct SystemError {
  std::uint32_t code = 0;
  std::string text;
  bool operator==(const SystemError&) const = default;
};

// What one SendInput call did: how many records went into the input stream and, when fewer than
// were given, the system's reason.
struct InputSent {
  std::uint32_t inserted = 0;
  SystemError error;
};

InputSent send_input(std::span<const Input> inputs);
// SetCursorPos; the system's reason when it fails.
std::optional<SystemError> set_cursor_pos(Point p);

// MapVirtualKeyW with MAPVK_VK_TO_VSC: the scan code of a virtual key on the current layout, 0
// when it has none.
std::uint16_t vk_to_scan_code(std::uint16_t vk);
// VkKeyScanW: the virtual key in the low byte and the shift state (1 Shift, 2 Ctrl, 4 Alt) in the
// high byte; -1 when the calling thread's layout has no key for the character.
std::int16_t vk_key_scan(char16_t ch);

// The 256 key-state bytes of the calling thread's input queue (GetKeyboardState), shared with the
// threads it is attached to; bit 0x80 marks a key held down.
using KeyboardState = std::array<std::uint8_t, 256>;
std::optional<KeyboardState> keyboard_state();
bool set_keyboard_state(const KeyboardState& state);

// Window messages posted and sent by the input layer, Win32 values.
namespace msg {
inline constexpr std::uint32_t kNull = 0x0000;
inline constexpr std::uint32_t kActivate = 0x0006;
inline constexpr std::uint32_t kSetFocus = 0x0007;
inline constexpr std::uint32_t kKillFocus = 0x0008;
inline constexpr std::uint32_t kNcActivate = 0x0086;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kChar = 0x0102;
inline constexpr std::uint32_t kMouseMove = 0x0200;
inline constexpr std::uint32_t kLButtonDown = 0x0201;
inline constexpr std::uint32_t kLButtonUp = 0x0202;
}  // namespace msg

inline constexpr std::uintptr_t kWaInactive = 0;
inline constexpr std::uintptr_t kWaActive = 1;
inline constexpr std::uintptr_t kMkLButton = 0x0001;

// PostMessageW; false when the message was not queued.
bool post_message(WindowHandle h, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// The keyboard-focus window of a GUI thread (GetGUIThreadInfo); none when the call fails or the
// thread has no focus window.
WindowHandle gui_thread_focus(ThreadId thread);

// GUITHREADINFO flags, Win32 values.
namespace gui_flag {
inline constexpr std::uint32_t kInMenuMode = 0x00000004;
inline constexpr std::uint32_t kSystemMenuMode = 0x00000008;
inline constexpr std::uint32_t kPopupMenuMode = 0x00000010;
}  // namespace gui_flag

// The state flags of a GUI thread (GetGUIThreadInfo): its menu in keyboard or mouse mode, a popup
// menu or the system menu open; 0 when the call fails.
std::uint32_t gui_thread_flags(ThreadId thread);

}  // namespace talvoro::os
