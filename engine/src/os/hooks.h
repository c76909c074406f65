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
inline constexpr std::uint32_t kMButtonDown = 0x0207;
inline constexpr std::uint32_t kMButtonUp = 0x0208;
inline constexpr std::uint32_t kMouseWheel = 0x020A;
inline constexpr std::uint32_t kXButtonDown = 0x020B;
inline constexpr std::uint32_t kXButtonUp = 0x020C;
inline constexpr std::uint32_t kMouseHWheel = 0x020E;
}  // namespace hook_message

// WHEEL_DELTA: one notch of a wheel.
inline constexpr std::int32_t kWheelDelta = 120;

// LLKHF_INJECTED and LLMHF_INJECTED: the event came from SendInput, not from a device.
inline constexpr std::uint32_t kLlkhfInjected = 0x10;
inline constexpr std::uint32_t kLlmhfInjected = 0x01;

// Virtual keys the hooks and the key state look at.
namespace vk {
inline constexpr std::uint32_t kLButton = 0x01;
inline constexpr std::uint32_t kRButton = 0x02;
inline constexpr std::uint32_t kMButton = 0x04;
inline constexpr std::uint32_t kXButton1 = 0x05;
inline constexpr std::uint32_t kXButton2 = 0x06;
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

// MSLLHOOKSTRUCT. For the wheels the high word of mouse_data is the signed delta (positive: away
// from the user, or to the right); for the X buttons it says which one (1 or 2).
struct MouseHookEvent {
  Point pt;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uintptr_t extra_info = 0;
};

// The signed high word of mouse_data: a wheel's delta.
inline std::int16_t wheel_delta(const MouseHookEvent& e) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(e.mouse_data >> 16));
}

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

// GetMessageW for any window while it gives more than 0, neither translated nor dispatched: the
// loop a thread that only holds hooks runs for the rest of its life, or until
// end_hook_message_loop names its thread.
void run_hook_message_loop();
// Ends run_hook_message_loop on that thread (PostThreadMessageW with WM_QUIT); false when the
// thread has no message queue to take it.
bool end_hook_message_loop(ThreadId thread);

// The high bit of GetAsyncKeyState: the key or button is down now.
bool async_key_down(std::uint32_t virtual_key);

}  // namespace talvoro::os
