#include "os/input.h"

#include <windows.h>

#include <vector>

#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

HWND hwnd(WindowHandle h) {
  return reinterpret_cast<HWND>(h.value);
}

// The last error as the callers report it. A stale code must not pass for this call's reason, so
// the callers clear it before the call.
SystemError last_error() {
  DWORD code = GetLastError();
  return {static_cast<std::uint32_t>(code), code ? win_error_message(code) : std::string()};
}

}  // namespace

InputSent send_input(std::span<const Input> inputs) {
  std::vector<INPUT> events(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    INPUT& e = events[i];
    if (const auto* m = std::get_if<MouseInput>(&inputs[i])) {
      e.type = INPUT_MOUSE;
      e.mi = {m->dx, m->dy, m->mouse_data, m->flags, m->time, m->extra_info};
    } else {
      const auto& k = std::get<KeyboardInput>(inputs[i]);
      e.type = INPUT_KEYBOARD;
      e.ki = {k.vk, k.scan, k.flags, k.time, k.extra_info};
    }
  }
  if (events.empty()) return {};
  SetLastError(0);
  InputSent sent;
  sent.inserted = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
  if (sent.inserted < events.size()) sent.error = last_error();
  return sent;
}

std::optional<SystemError> set_cursor_pos(Point p) {
  SetLastError(0);
  if (SetCursorPos(p.x, p.y)) return std::nullopt;
  return last_error();
}

std::uint16_t vk_to_scan_code(std::uint16_t vk) {
  return static_cast<std::uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
}

std::int16_t vk_key_scan(char16_t ch) {
  return VkKeyScanW(static_cast<WCHAR>(ch));
}

std::optional<KeyboardState> keyboard_state() {
  KeyboardState state{};
  if (!GetKeyboardState(state.data())) return std::nullopt;
  return state;
}

bool set_keyboard_state(const KeyboardState& state) {
  KeyboardState copy = state;
  return SetKeyboardState(copy.data()) != FALSE;
}

bool post_message(WindowHandle h, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return PostMessageW(hwnd(h), message, WPARAM(wparam), LPARAM(lparam)) != FALSE;
}

WindowHandle gui_thread_focus(ThreadId thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info)) return WindowHandle{};
  return WindowHandle{reinterpret_cast<std::uintptr_t>(info.hwndFocus)};
}

std::uint32_t gui_thread_flags(ThreadId thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info)) return 0;
  return info.flags;
}

}  // namespace talvoro::os
