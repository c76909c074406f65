/*
 * Installs low-level keyboard and mouse hooks whose trampolines repack each event, call the
 * thread's procedure and swallow the event or pass it on. The installing thread must then run
 * run_hook_message_loop, because Windows delivers the hook calls while that thread waits for
 * messages; end_hook_message_loop stops it.
 */
#include "os/hooks.h"

#include <windows.h>

namespace talvoro::os {

namespace {

// Windows calls a low-level procedure on the thread that installed it, so each hook thread keeps
// its own procedures here; one of each type per thread.
thread_local KeyboardHookProc keyboard_proc = nullptr;
thread_local MouseHookProc mouse_proc = nullptr;

LRESULT CALLBACK keyboard_trampoline(int code, WPARAM message, LPARAM l) {
  if (code == HC_ACTION && keyboard_proc) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
    KeyboardHookEvent e{k->vkCode, k->scanCode, k->flags, k->time,
                        static_cast<std::uintptr_t>(k->dwExtraInfo)};
    // Returning non-zero without calling the next hook keeps the event from the rest of the
    // system.
    if (keyboard_proc(code, static_cast<std::uint32_t>(message), e) == HookVerdict::Swallow) return 1;
  }
  return CallNextHookEx(nullptr, code, message, l);
}

LRESULT CALLBACK mouse_trampoline(int code, WPARAM message, LPARAM l) {
  if (code == HC_ACTION && mouse_proc) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(l);
    MouseHookEvent e{Point{m->pt.x, m->pt.y}, m->mouseData, m->flags, m->time,
                     static_cast<std::uintptr_t>(m->dwExtraInfo)};
    if (mouse_proc(code, static_cast<std::uint32_t>(message), e) == HookVerdict::Swallow) return 1;
  }
  return CallNextHookEx(nullptr, code, message, l);
}

HookHandle handle(HHOOK h) {
  return HookHandle{reinterpret_cast<std::uintptr_t>(h)};
}

}  // namespace

HookHandle set_keyboard_hook(KeyboardHookProc proc) {
  // Stored before the hook is installed, so the first event already finds it.
  keyboard_proc = proc;
  return handle(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_trampoline, GetModuleHandleW(nullptr), 0));
}

HookHandle set_mouse_hook(MouseHookProc proc) {
  mouse_proc = proc;
  return handle(SetWindowsHookExW(WH_MOUSE_LL, mouse_trampoline, GetModuleHandleW(nullptr), 0));
}

bool unhook(HookHandle h) {
  return UnhookWindowsHookEx(reinterpret_cast<HHOOK>(h.value)) != FALSE;
}

bool async_key_down(std::uint32_t virtual_key) {
  return (GetAsyncKeyState(static_cast<int>(virtual_key)) & 0x8000) != 0;
}

void run_hook_message_loop() {
  MSG msg;
  // The hooks run inside GetMessageW, so there is nothing to dispatch. Both WM_QUIT (0) and an
  // error (-1) end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
  }
}

bool end_hook_message_loop(ThreadId thread) {
  // Fails if the thread has no message queue yet.
  return PostThreadMessageW(thread, WM_QUIT, 0, 0) != FALSE;
}

}  // namespace talvoro::os
