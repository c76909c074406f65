/*
 * Runs two hook procedures over process-wide state. A keyboard event goes through
 * emergency_key_event, which only updates the key state and returns a decision;
 * emergency_stop_hook then carries out the stop and swallows or passes the key. The mouse
 * procedure only raises a flag, which take_left_button_released later consumes.
 */
#include "presence/emergency_stop.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "config/presence_switch.h"
#include "config/switches.h"
#include "os/files.h"
#include "overlay/overlay_service.h"
#include "presence/presence.h"

namespace talvoro::presence {

namespace {

// The mutex guards state, which both the hook procedure and clear_emergency_key_state change.
struct KeyStateHolder {
  std::mutex mutex;
  EmergencyKeyState state;
};

KeyStateHolder& key_state() {
  static KeyStateHolder& k = *new KeyStateHolder;
  return k;
}

std::atomic<bool> left_button_released{false};

bool is_ctrl(std::uint32_t vk) {
  return vk == os::vk::kLControl || vk == os::vk::kRControl || vk == os::vk::kControl;
}

}  // namespace

// Works in either order. Ctrl down then Esc down gives {true, true}, and the Esc release gives
// {true, false}. Esc down first passes through, and a Ctrl down after it gives {false, true}, so
// that Esc release passes as well.
KeyDecision emergency_key_event(EmergencyKeyState& s, std::int32_t code, std::uint32_t message,
                                const os::KeyboardHookEvent& e) {
  if (code != os::kHcAction || (e.flags & os::kLlkhfInjected)) return {};
  const bool down = message == os::hook_message::kKeyDown || message == os::hook_message::kSysKeyDown;
  const bool up = message == os::hook_message::kKeyUp || message == os::hook_message::kSysKeyUp;
  if (!down && !up) return {};
  const std::uint32_t key = e.vk_code;
  if (is_ctrl(key)) {
    auto it = std::find(s.held_ctrl_keys.begin(), s.held_ctrl_keys.end(), key);
    // Auto-repeat sends further downs for a held key; without the search, one release would leave
    // a stale entry behind.
    if (down && it == s.held_ctrl_keys.end()) s.held_ctrl_keys.push_back(key);
    if (up && it != s.held_ctrl_keys.end()) s.held_ctrl_keys.erase(it);
  }
  if (key == os::vk::kEscape) {
    // Does not ask for Ctrl, which may have been let go first; otherwise the application would get
    // the release of an Esc whose press it never saw.
    if (up && s.esc_swallowed) {
      s.esc_down = false;
      s.esc_swallowed = false;
      return {true, false};
    }
    s.esc_down = down;
  }
  if (!down || s.held_ctrl_keys.empty()) return {};
  if (key == os::vk::kEscape) {
    s.esc_swallowed = true;
    return {true, true};
  }
  if (is_ctrl(key) && s.esc_down) return {false, true};
  return {};
}

os::HookVerdict emergency_stop_hook(std::int32_t code, std::uint32_t message,
                                    const os::KeyboardHookEvent& e) {
  KeyDecision d;
  {
    // The lock ends before emergency_stop runs, so the stop never works under the key-state mutex.
    std::lock_guard lock(key_state().mutex);
    d = emergency_key_event(key_state().state, code, message, e);
  }
  if (d.stop) emergency_stop();
  return d.swallow ? os::HookVerdict::Swallow : os::HookVerdict::Pass;
}

os::HookVerdict left_release_hook(std::int32_t code, std::uint32_t message, const os::MouseHookEvent& e) {
  if (code == os::kHcAction && message == os::hook_message::kLButtonUp && !(e.flags & os::kLlmhfInjected))
    left_button_released.store(true);
  return os::HookVerdict::Pass;
}

void emergency_stop() {
  Presence& p = presence_record();
  if (!p.live()) return;
  count_emergency_stop();
  set_emergency_stop(true);
  set_pause_flag(true);
  p.mark_stopped();
  overlay::clear_highlights("emergency stop");
  os::write_stderr("talvoro: emergency stop (Ctrl+Esc)\n");
}

// A Ctrl released while no hook was listening would otherwise stay listed as held, and a later Esc
// alone would stop the agent.
void clear_emergency_key_state() {
  std::lock_guard lock(key_state().mutex);
  key_state().state = EmergencyKeyState{};
}

// With a separate read and reset, a release arriving between the two would be lost.
bool take_left_button_released() {
  return left_button_released.exchange(false);
}

void clear_left_button_released() {
  left_button_released.store(false);
}

}  // namespace talvoro::presence
