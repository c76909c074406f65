#pragma once
// The "emergency-hotkey" thread: it installs and removes the Ctrl+Esc keyboard hook and the
// left-release mouse hook on request and otherwise keeps its message queue moving, so that the
// hook procedures run without delay. Requests come through one unbounded channel.

#include <chrono>
#include <cstdint>
#include <map>

#include "os/hooks.h"
#include "uia/channel.h"

namespace talvoro::presence {

// (hook id, on): install (on) or remove the hook of that type.
struct HookRequest {
  std::int32_t hook_id = 0;
  bool on = false;
};

using HookSender = uia::Sender<HookRequest>;

// A clone of the emergency thread's sending end; the first call starts the thread (failing with
// "hook thread" when it cannot start).
HookSender emergency_hook_sender();

// The hooks one hook thread holds: at most one per id, each with its procedure.
class HookSet {
 public:
  HookSet(os::KeyboardHookProc keyboard, os::MouseHookProc mouse) : keyboard_(keyboard), mouse_(mouse) {}
  // A request for the state a hook is already in changes nothing; a failed install is retried by
  // the next request.
  void handle(const HookRequest& request);
  bool installed(std::int32_t hook_id) const { return hooks_.count(hook_id) != 0; }

 private:
  os::KeyboardHookProc keyboard_;
  os::MouseHookProc mouse_;
  std::map<std::int32_t, os::HookHandle> hooks_;
};

// The loop of a hook thread: every waiting request at once, else the messages and one wait.
[[noreturn]] void run_hook_loop(uia::Receiver<HookRequest> requests, HookSet hooks,
                                std::chrono::milliseconds idle);

}  // namespace talvoro::presence
