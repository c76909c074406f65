#pragma once
// The answer panel's low-level hooks, used over full-screen applications without taking their
// focus. While the user holds the hold key over a visible panel the mouse is grabbed: the real
// cursor stays still, every mouse event is swallowed, and its motion, wheel and clicks go to the
// panel thread as AnswerInput events. Releasing the key gives the mouse back; a short press
// (under 0.3 s, the mouse untouched) closes the answer. Injected input always passes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "os/clock.h"
#include "os/hooks.h"
#include "os/windows.h"
#include "presence/hook_thread.h"
#include "uia/channel.h"

namespace talvoro::answer {

// The virtual key of a hold-key name: "f13" 124, "ralt" 165, "rctrl" 163, "pause" 19, "rshift"
// 161, "capslock" 20 (exact names); none for any other text.
std::optional<std::uint32_t> answer_key_vk(std::string_view name);

// What the hooks send to the panel thread while the mouse is grabbed.
struct AnswerInput {
  enum class Kind : std::uint8_t { Grab, Move, Wheel, LeftClick, RightClick };
  Kind kind = Kind::Grab;
  bool on = false;              // Grab: started or ended
  std::int32_t dx = 0, dy = 0;  // Move: relative to the frozen cursor
  double notches = 0;           // Wheel: delta / 120, positive away from the user
  bool operator==(const AnswerInput&) const = default;

  static AnswerInput grab(bool on) { return {Kind::Grab, on}; }
  static AnswerInput move(std::int32_t dx, std::int32_t dy) { return {Kind::Move, false, dx, dy}; }
  static AnswerInput wheel(double notches) { return {Kind::Wheel, false, 0, 0, notches}; }
  static AnswerInput left_click() { return {Kind::LeftClick}; }
  static AnswerInput right_click() { return {Kind::RightClick}; }
};

// Mouse buttons held during a grab; both X buttons are one.
namespace mouse_button {
inline constexpr std::uint8_t kLeft = 1, kRight = 2, kMiddle = 4, kX = 8;
}

struct AnswerHookState {
  std::uint32_t hold_vk = 165;
  std::optional<os::SteadyTime> key_down_at;  // the current press of the hold key
  // The last press or auto-repeat of the hold key the keyboard hook saw. A key whose events the
  // hook swallows reads as up to GetAsyncKeyState, so only a silence of the hook tells that the
  // key may be up without the hook having seen it go.
  std::optional<os::SteadyTime> key_seen_at;
  bool panel_visible = false;
  bool grab_active = false;
  bool key_held = false;  // this press started a grab: its key events are swallowed
  bool used = false;      // the mouse moved 3 px or more in one event, or a button or wheel was used
  os::Point grab_origin;
  std::optional<os::Point> restore_pos;
  std::uint8_t held_buttons = 0;
};

// The process-wide record behind one lock: the state (absent until the panel service sets it up;
// every hook passes every event then) and where hook requests go.
struct AnswerHooks {
  std::mutex lock;
  std::optional<AnswerHookState> state;
  std::function<void(presence::HookRequest)> request_hook;
};
AnswerHooks& answer_hooks();

// A fresh state for the hold key; requests go to `request_hook`, inputs to `inputs`.
void set_up_answer_hooks(std::uint32_t hold_vk, std::function<void(presence::HookRequest)> request_hook,
                         uia::Sender<AnswerInput> inputs);
// No state and no input channel: what the process has before the first `show_answer` (tests).
void tear_down_answer_hooks();

// Starts or ends the grab; the caller holds the lock of `hooks`, whose state is set up. Starting
// takes the mouse hook and parks a cursor within 80 px of a screen edge at the centre; ending puts
// it back and lets the mouse hook go once no button pressed during the grab is down.
void set_mouse_grab(AnswerHooks& hooks, bool on);

// One event to the panel thread; dropped before the panel service exists. Never blocks.
void send_answer_input(const AnswerInput& input);

// Set by a short press of the hold key; the panel thread takes it and removes the answer.
std::atomic<bool>& answer_close_request();

// The sender to the "answer-hooks" thread; the first use starts it (failing with "answer hook
// thread" when it cannot start).
presence::HookSender answer_hook_sender();

// The WH_KEYBOARD_LL and WH_MOUSE_LL procedures.
os::HookVerdict answer_key_hook(std::int32_t code, std::uint32_t message, const os::KeyboardHookEvent& e);
os::HookVerdict answer_mouse_hook(std::int32_t code, std::uint32_t message, const os::MouseHookEvent& e);

// How long the hook may see nothing of a held key before an up key state is believed.
inline constexpr std::chrono::milliseconds kHoldKeySilence{1500};

// Ends a grab, or a press kept after its panel went, that outlived its key (the release was never
// seen) or an emergency stop: the grab off, the press forgotten. Called by the panel thread every
// 250 ms.
void end_stale_grab(os::SteadyTime now);

}  // namespace talvoro::answer
