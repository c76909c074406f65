#include "os/sim/hooks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "os/sim/desktop.h"

namespace talvoro::os {

namespace {

struct InstalledHook {
  HookHandle handle;
  std::int32_t type = 0;
  KeyboardHookProc keyboard = nullptr;
  MouseHookProc mouse = nullptr;
};

struct Hooks {
  std::mutex mutex;
  std::vector<InstalledHook> installed;  // newest last
  std::uintptr_t next = 0x5000;
  std::set<std::uint32_t> keys_down;
  int refusals = 0;          // installs still to refuse
  std::set<ThreadId> loops;  // threads in run_hook_message_loop
  std::set<ThreadId> ended;  // of those, the ones told to end
  std::condition_variable loop_ended;
};

Hooks& hooks() {
  static Hooks& h = *new Hooks;
  return h;
}

HookHandle install(InstalledHook hook) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  if (h.refusals > 0) {
    h.refusals -= 1;
    return HookHandle{};
  }
  hook.handle = HookHandle{h.next};
  h.next += 4;
  h.installed.push_back(hook);
  return hook.handle;
}

// The procedures run outside the lock: they may take locks of their own and send requests.
std::vector<InstalledHook> installed_of(std::int32_t type) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  std::vector<InstalledHook> out;
  for (auto it = h.installed.rbegin(); it != h.installed.rend(); ++it)
    if (it->type == type) out.push_back(*it);
  return out;
}

void set_key(std::uint32_t key, bool down) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  if (down)
    h.keys_down.insert(key);
  else
    h.keys_down.erase(key);
}

}  // namespace

HookHandle set_keyboard_hook(KeyboardHookProc proc) {
  return install(InstalledHook{{}, kWhKeyboardLl, proc, nullptr});
}

HookHandle set_mouse_hook(MouseHookProc proc) {
  return install(InstalledHook{{}, kWhMouseLl, nullptr, proc});
}

bool unhook(HookHandle handle) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  auto it = std::find_if(h.installed.begin(), h.installed.end(),
                         [&](const InstalledHook& i) { return i.handle == handle; });
  if (it == h.installed.end()) return false;
  h.installed.erase(it);
  return true;
}

bool async_key_down(std::uint32_t virtual_key) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  return h.keys_down.count(virtual_key) != 0;
}

namespace sim {

bool feed_key(std::uint32_t virtual_key, bool down, bool injected) {
  KeyboardHookEvent e;
  e.vk_code = virtual_key;
  e.flags = (injected ? kLlkhfInjected : 0) | (down ? 0 : 0x80);  // LLKHF_UP on a release
  std::uint32_t message = down ? hook_message::kKeyDown : hook_message::kKeyUp;
  for (const InstalledHook& hook : installed_of(kWhKeyboardLl)) {
    if (hook.keyboard(kHcAction, message, e) == HookVerdict::Swallow) return true;
  }
  set_key(virtual_key, down);
  if (virtual_key == vk::kLControl || virtual_key == vk::kRControl) set_key(vk::kControl, down);
  return false;
}

bool feed_mouse(std::uint32_t message, Point pt, bool injected, std::uint32_t mouse_data) {
  MouseHookEvent e;
  e.pt = pt;
  e.mouse_data = mouse_data;
  e.flags = injected ? kLlmhfInjected : 0;
  for (const InstalledHook& hook : installed_of(kWhMouseLl)) {
    if (hook.mouse(kHcAction, message, e) == HookVerdict::Swallow) return true;
  }
  desktop().set_cursor(pt);
  namespace m = hook_message;
  const std::uint32_t x_button = (mouse_data >> 16) == 2 ? vk::kXButton2 : vk::kXButton1;
  switch (message) {
    case m::kLButtonDown:
    case m::kLButtonUp:
      set_key(vk::kLButton, message == m::kLButtonDown);
      break;
    case m::kRButtonDown:
    case m::kRButtonUp:
      set_key(vk::kRButton, message == m::kRButtonDown);
      break;
    case m::kMButtonDown:
    case m::kMButtonUp:
      set_key(vk::kMButton, message == m::kMButtonDown);
      break;
    case m::kXButtonDown:
    case m::kXButtonUp:
      set_key(x_button, message == m::kXButtonDown);
      break;
    default:
      break;
  }
  return false;
}

int installed_hook_count(std::int32_t type) {
  return static_cast<int>(installed_of(type).size());
}

void release_all_keys() {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  h.keys_down.clear();
}

}  // namespace sim

void run_hook_message_loop() {
  // Fed events reach the procedures on the feeding thread: only the end ever arrives here.
  Hooks& h = hooks();
  const ThreadId self = current_thread_id();
  std::unique_lock lock(h.mutex);
  h.loops.insert(self);
  h.loop_ended.wait(lock, [&] { return h.ended.contains(self); });
  h.ended.erase(self);
  h.loops.erase(self);
}

bool end_hook_message_loop(ThreadId thread) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  if (!h.loops.contains(thread)) return false;
  h.ended.insert(thread);
  h.loop_ended.notify_all();
  return true;
}

void sim::refuse_hooks(int installs) {
  std::lock_guard lock(hooks().mutex);
  hooks().refusals = installs;
}

}  // namespace talvoro::os
