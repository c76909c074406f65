#include "answer/answer_hooks.h"

#include <stdexcept>
#include <system_error>
#include <thread>

#include "config/presence_switch.h"
#include "config/setting_rules.h"
#include "os/input.h"
#include "os/thread.h"

namespace talvoro::answer {

namespace {

using namespace std::chrono_literals;
using os::HookVerdict;
namespace msg = os::hook_message;

constexpr auto kLongPress = 300ms;
constexpr std::int32_t kParkingMargin = 80;
constexpr std::chrono::milliseconds kAnswerHookIdle{10};

struct InputSlot {
  std::mutex lock;
  uia::Sender<AnswerInput> sender;
};

InputSlot& input_slot() {
  static InputSlot& s = *new InputSlot;
  return s;
}

struct AnswerHookThread {
  std::mutex mutex;
  presence::HookSender sender;
};

AnswerHookThread& answer_hook_thread() {
  static AnswerHookThread& t = *[] {
    auto* h = new AnswerHookThread;
    auto [tx, rx] = uia::make_channel<presence::HookRequest>();
    try {
      os::keep_thread(std::thread([rx = std::move(rx)]() mutable {
        os::set_current_thread_name("answer-hooks");
        presence::run_hook_loop(std::move(rx), presence::HookSet(answer_key_hook, answer_mouse_hook),
                                kAnswerHookIdle);
      }));
    } catch (const std::system_error&) {
      throw std::runtime_error("answer hook thread");
    }
    h->sender = std::move(tx);
    return h;
  }();
  return t;
}

void request(AnswerHooks& hooks, std::int32_t hook_id, bool on) {
  if (hooks.request_hook) hooks.request_hook(presence::HookRequest{hook_id, on});
}

struct MouseEvent {
  enum class Kind : std::uint8_t { Move, Down, Up, Wheel, HWheel } kind;
  std::uint8_t button = 0;
};

std::optional<MouseEvent> mouse_event(std::uint32_t message) {
  using K = MouseEvent::Kind;
  namespace b = mouse_button;
  switch (message) {
    case msg::kMouseMove:
      return MouseEvent{K::Move};
    case msg::kLButtonDown:
      return MouseEvent{K::Down, b::kLeft};
    case msg::kLButtonUp:
      return MouseEvent{K::Up, b::kLeft};
    case msg::kRButtonDown:
      return MouseEvent{K::Down, b::kRight};
    case msg::kRButtonUp:
      return MouseEvent{K::Up, b::kRight};
    case msg::kMButtonDown:
      return MouseEvent{K::Down, b::kMiddle};
    case msg::kMButtonUp:
      return MouseEvent{K::Up, b::kMiddle};
    case msg::kMouseWheel:
      return MouseEvent{K::Wheel};
    case msg::kXButtonDown:
      return MouseEvent{K::Down, b::kX};
    case msg::kXButtonUp:
      return MouseEvent{K::Up, b::kX};
    case msg::kMouseHWheel:
      return MouseEvent{K::HWheel};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint32_t> answer_key_vk(std::string_view name) {
  if (auto vk = hold_key_virtual_key(name)) return *vk;
  return std::nullopt;
}

AnswerHooks& answer_hooks() {
  static AnswerHooks& h = *new AnswerHooks;
  return h;
}

void set_up_answer_hooks(std::uint32_t hold_vk, std::function<void(presence::HookRequest)> request_hook,
                         uia::Sender<AnswerInput> inputs) {
  {
    AnswerHooks& h = answer_hooks();
    std::lock_guard lock(h.lock);
    h.state = AnswerHookState{};
    h.state->hold_vk = hold_vk;
    h.request_hook = std::move(request_hook);
  }
  InputSlot& slot = input_slot();
  std::lock_guard lock(slot.lock);
  slot.sender = std::move(inputs);
}

void tear_down_answer_hooks() {
  {
    AnswerHooks& h = answer_hooks();
    std::lock_guard lock(h.lock);
    h.state.reset();
    h.request_hook = nullptr;
  }
  InputSlot& slot = input_slot();
  std::lock_guard lock(slot.lock);
  slot.sender = uia::Sender<AnswerInput>();
  answer_close_request() = false;
}

std::atomic<bool>& answer_close_request() {
  static std::atomic<bool> flag{false};
  return flag;
}

void send_answer_input(const AnswerInput& input) {
  InputSlot& slot = input_slot();
  std::lock_guard lock(slot.lock);
  if (slot.sender) slot.sender.send(input);
}

presence::HookSender answer_hook_sender() {
  AnswerHookThread& t = answer_hook_thread();
  std::lock_guard lock(t.mutex);
  return t.sender;
}

void set_mouse_grab(AnswerHooks& hooks, bool on) {
  AnswerHookState& s = *hooks.state;
  if (s.grab_active == on) return;
  if (on) {
    s.grab_active = true;
    s.grab_origin = os::cursor_pos().value_or(os::Point{});
    request(hooks, os::kWhMouseLl, true);
    const os::Point at = os::cursor_pos().value_or(os::Point{});
    const std::int32_t cx = os::system_metric(os::SystemMetric::CxScreen);
    const std::int32_t cy = os::system_metric(os::SystemMetric::CyScreen);
    if (at.x <= kParkingMargin || at.x >= cx - kParkingMargin || at.y <= kParkingMargin ||
        at.y >= cy - kParkingMargin) {
      // Near an edge the frozen cursor could not report motion past it.
      s.restore_pos = at;
      (void)os::set_cursor_pos({cx / 2, cy / 2});
    }
  } else {
    s.grab_active = false;
    if (s.restore_pos) {
      (void)os::set_cursor_pos(*s.restore_pos);
      s.restore_pos.reset();
    }
    if (s.held_buttons == 0) request(hooks, os::kWhMouseLl, false);
  }
  send_answer_input(AnswerInput::grab(on));
}

HookVerdict answer_key_hook(std::int32_t code, std::uint32_t message, const os::KeyboardHookEvent& e) {
  if (code != os::kHcAction || (e.flags & os::kLlkhfInjected)) return HookVerdict::Pass;
  AnswerHooks& hooks = answer_hooks();
  std::lock_guard lock(hooks.lock);
  if (!hooks.state || e.vk_code != hooks.state->hold_vk) return HookVerdict::Pass;
  AnswerHookState& s = *hooks.state;
  const os::SteadyTime now = os::clock().now();
  if (message == msg::kKeyDown || message == msg::kSysKeyDown) {
    s.key_seen_at = now;
    if (s.key_down_at) return s.key_held ? HookVerdict::Swallow : HookVerdict::Pass;  // auto-repeat
    s.key_down_at = now;
    s.key_held = s.panel_visible;
    if (!s.panel_visible) return HookVerdict::Pass;
    s.used = false;
    set_mouse_grab(hooks, true);
    return HookVerdict::Swallow;
  }
  if (message == msg::kKeyUp || message == msg::kSysKeyUp) {
    const bool held = s.key_held;
    const std::optional<os::SteadyTime> at = std::exchange(s.key_down_at, std::nullopt);
    const bool long_press = at && now - *at >= kLongPress;
    s.key_held = false;
    if (s.grab_active) {
      set_mouse_grab(hooks, false);
      if (!long_press && !s.used) answer_close_request() = true;
    }
    return held ? HookVerdict::Swallow : HookVerdict::Pass;
  }
  return HookVerdict::Pass;
}

HookVerdict answer_mouse_hook(std::int32_t code, std::uint32_t message, const os::MouseHookEvent& e) {
  if (code != os::kHcAction || (e.flags & os::kLlmhfInjected)) return HookVerdict::Pass;
  const std::optional<MouseEvent> event = mouse_event(message);
  if (!event) return HookVerdict::Pass;
  using K = MouseEvent::Kind;
  AnswerHooks& hooks = answer_hooks();
  std::unique_lock lock(hooks.lock);
  if (!hooks.state) return HookVerdict::Pass;
  AnswerHookState& s = *hooks.state;
  if (!s.grab_active) {
    // The release rule: a button pressed during the grab is let go after it, out of the
    // application's sight.
    if (event->kind != K::Up || !(s.held_buttons & event->button)) return HookVerdict::Pass;
    s.held_buttons &= static_cast<std::uint8_t>(~event->button);
    if (s.held_buttons == 0) request(hooks, os::kWhMouseLl, false);
    return HookVerdict::Swallow;
  }
  std::optional<AnswerInput> input;
  bool small_move = false;
  switch (event->kind) {
    case K::Move: {
      // The real cursor does not move during a grab: the event's point less the cursor is the motion.
      const os::Point cursor = os::cursor_pos().value_or(e.pt);
      const std::int32_t dx = e.pt.x - cursor.x, dy = e.pt.y - cursor.y;
      small_move = std::abs(static_cast<std::int64_t>(dx)) + std::abs(static_cast<std::int64_t>(dy)) <= 2;
      input = AnswerInput::move(dx, dy);
      break;
    }
    case K::Wheel:
      input = AnswerInput::wheel(os::wheel_delta(e) / static_cast<double>(os::kWheelDelta));
      break;
    case K::Down:
      s.held_buttons |= event->button;
      if (event->button == mouse_button::kLeft) input = AnswerInput::left_click();
      if (event->button == mouse_button::kRight) input = AnswerInput::right_click();
      break;
    case K::Up:
      s.held_buttons &= static_cast<std::uint8_t>(~event->button);
      break;
    case K::HWheel:
      break;
  }
  if (!small_move) s.used = true;
  lock.unlock();
  if (input) send_answer_input(*input);
  return HookVerdict::Swallow;
}

void end_stale_grab(os::SteadyTime now) {
  AnswerHooks& hooks = answer_hooks();
  std::lock_guard lock(hooks.lock);
  // A press without a grab is one whose panel went while the key was held.
  if (!hooks.state || !(hooks.state->grab_active || hooks.state->key_held)) return;
  AnswerHookState& s = *hooks.state;
  const bool silent = !s.key_seen_at || now - *s.key_seen_at >= kHoldKeySilence;
  if (!emergency_stopped() && (os::async_key_down(s.hold_vk) || !silent)) return;
  if (s.grab_active) set_mouse_grab(hooks, false);
  s.key_down_at.reset();
  s.key_held = false;
}

}  // namespace talvoro::answer
