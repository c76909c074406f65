/*
 * Keeps one lasting thread that owns the low-level hooks. Callers send requests through a copy of
 * its sender; the loop applies them to its HookSet and pumps messages in between. Windows calls
 * such hooks on the thread that installed them, so both jobs must stay on this thread.
 */
#include "presence/hook_thread.h"

#include <mutex>
#include <stdexcept>
#include <thread>

#include "os/overlay.h"
#include "os/thread.h"
#include "presence/emergency_stop.h"

namespace talvoro::presence {

namespace {

constexpr std::chrono::milliseconds kEmergencyIdle{20};

struct EmergencyThread {
  std::mutex mutex;
  HookSender sender;
  std::thread thread;
};

EmergencyThread& emergency_thread() {
  // Created once and never destroyed: the thread is not joined, and destroying a joinable
  // std::thread would terminate the program. If the start throws, the static stays uninitialized
  // and the next call tries again.
  static EmergencyThread& t = *[] {
    auto* e = new EmergencyThread;
    auto [tx, rx] = uia::make_channel<HookRequest>();
    try {
      e->thread = std::thread([rx = std::move(rx)]() mutable {
        os::set_current_thread_name("emergency-hotkey");
        run_hook_loop(std::move(rx), HookSet(emergency_stop_hook, left_release_hook), kEmergencyIdle);
      });
    } catch (const std::system_error&) {
      throw std::runtime_error("hook thread");
    }
    e->sender = std::move(tx);
    return e;
  }();
  return t;
}

}  // namespace

HookSender emergency_hook_sender() {
  EmergencyThread& t = emergency_thread();
  std::lock_guard lock(t.mutex);
  return t.sender;
}

void HookSet::handle(const HookRequest& request) {
  auto it = hooks_.find(request.hook_id);
  if (!request.on) {
    if (it == hooks_.end()) return;
    os::unhook(it->second);
    hooks_.erase(it);
    return;
  }
  if (it != hooks_.end()) return;
  // An id other than the keyboard one installs the mouse hook.
  os::HookHandle h =
      request.hook_id == os::kWhKeyboardLl ? os::set_keyboard_hook(keyboard_) : os::set_mouse_hook(mouse_);
  if (h) hooks_[request.hook_id] = h;
}

void run_hook_loop(uia::Receiver<HookRequest> requests, HookSet hooks, std::chrono::milliseconds idle) {
  for (;;) {
    // Requests are drained before messages are pumped, so a burst of them is applied without idle
    // waits in between.
    if (std::optional<HookRequest> r = requests.try_recv()) {
      hooks.handle(*r);
      continue;
    }
    os::pump_thread_messages();
    os::wait_for_thread_messages(idle);
  }
}

}  // namespace talvoro::presence
