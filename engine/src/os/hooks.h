#pragma once
// Low-level keyboard and mouse hooks for the whole desktop, and the asynchronous key state.
// A hook procedure runs on the thread that installed it, while that thread takes or waits for
// messages (os/overlay.h: pump_thread_messages, wait_for_thread_messages).

#include <cstdint>

#include "os/windows.h"

namespace talvoro::os {

// Hook types (SetWindowsHookExW).
inline constexpr std::int32_t kWhKeyboardLl = 13;
inline constexpr std::int32_t kWhMouseLl = 14;

// HC_ACTION: the only code a procedure acts on.
inline constexpr std::int32_t kHcAction = 0;

// Messages a low-level procedure receives, Win32 values.
namespace hook_message {
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kSysKeyDown = 0x0104;
inline constexpr std::uint32_t kSysKeyUp = 0x0105;
inline constexpr std::uint32_t kMouseMove = 0x0200;
inline constexpr std::uint32_t kLButtonDown = 0x0201;
inline constexpr std::uint32_t kLButtonUp = 0x0202;
inline constexpr std::uint32_t kRButtonDown = 0x0204;
inline constexpr std::uint32_t kRButtonUp = 0x0205;
}  // namespace hook_message

// LLKHF_INJECTED and LLMHF_INJECTED: the event came from SendInput, not from a device.
inline constexpr std::uint32_t kLlkhfInjected = 0x10;
inline constexpr std::uint32_t kLlmhfInjected = 0x01;

// Virtual keys the hooks and the key state look at.
namespace vk {
inline constexpr std::uint32_t kLButton = 0x01;
inline constexpr std::uint32_t kControl = 0x11;
inline constexpr std::uint32_t kEscape = 0x1B;
inline constexpr std::uint32_t kLControl = 0xA2;
inline constexpr std::uint32_t kRControl = 0xA3;
}  // namespace vk

// KBDLLHOOKSTRUCT.
struct KeyboardHookEvent {
  std::uint32_t vk_code = 0;
  std::uint32_t scan_code = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
};

// MSLLHOOKSTRUCT.
struct MouseHookEvent {
  Point pt;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
};

// What a procedure decides: Swallow returns 1 and the event goes no further; Pass hands it to
// CallNextHookEx.
enum class HookVerdict { Pass, Swallow };

using KeyboardHookProc = HookVerdict (*)(std::int32_t code, std::uint32_t message,
                                         const KeyboardHookEvent& e);
using MouseHookProc = HookVerdict (*)(std::int32_t code, std::uint32_t message, const MouseHookEvent& e);

// An installed hook (HHOOK as a number); zero is none.
struct HookHandle {
  std::uintptr_t value = 0;
  constexpr explicit operator bool() const { return value != 0; }
  constexpr bool operator==(const HookHandle&) const = default;
};

// SetWindowsHookExW(WH_KEYBOARD_LL or WH_MOUSE_LL, the procedure, GetModuleHandleW(null), 0) for the
// calling thread; none when it fails. A thread holds at most one hook of each type.
HookHandle set_keyboard_hook(KeyboardHookProc proc);
HookHandle set_mouse_hook(MouseHookProc proc);
// UnhookWindowsHookEx.
bool unhook(HookHandle h);

// The high bit of GetAsyncKeyState: the key or button is down now.
bool async_key_down(std::uint32_t virtual_key);

}  // namespace talvoro::os
