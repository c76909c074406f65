#pragma once
// Ctrl+Esc on the real keyboard stops the agent at once: the keyboard hook tracks the held Ctrl
// keys, and on the combination pauses the agent, marks it stopped, removes the highlight frames,
// writes a log line and swallows the Esc. Injected input never stops it. The mouse hook notes real
// releases of the left button for the pill, whose click resumes a stopped agent.

#include <cstdint>
#include <vector>

#include "os/hooks.h"

namespace talvoro::presence {

struct EmergencyKeyState {
  std::vector<std::uint32_t> held_ctrl_keys;  // 162, 163 or 17, each at most once
  bool esc_down = false;
  bool esc_swallowed = false;  // the last Esc down stopped the agent; its release is swallowed too
};

struct KeyDecision {
  bool swallow = false;
  bool stop = false;
};

// What one keyboard event does to the key state.
KeyDecision emergency_key_event(EmergencyKeyState& state, std::int32_t code, std::uint32_t message,
                                const os::KeyboardHookEvent& e);

// The WH_KEYBOARD_LL procedure over the process-wide key state; runs the stop when it triggers.
os::HookVerdict emergency_stop_hook(std::int32_t code, std::uint32_t message, const os::KeyboardHookEvent& e);
// The WH_MOUSE_LL procedure: a real release of the left button sets left_button_released.
os::HookVerdict left_release_hook(std::int32_t code, std::uint32_t message, const os::MouseHookEvent& e);

// The stop: counted, the emergency-stop and pause flags set, the presence record stopped with no
// calls, the highlights cleared, "talvoro: emergency stop (Ctrl+Esc)" on standard error. Nothing
// when the pill does not run.
void emergency_stop();

// Empties the process-wide key state (the pill does it at every install of the keyboard hook).
void clear_emergency_key_state();

// Reads and clears the real left-button release in one exchange.
bool take_left_button_released();
void clear_left_button_released();

}  // namespace talvoro::presence
