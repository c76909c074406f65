#include "presence/pill_thread.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "blocklist/blocklist.h"
#include "config/setting_values.h"
#include "os/hooks.h"
#include "os/overlay.h"
#include "os/system_dpi.h"
#include "os/thread.h"
#include "os/thread_clock.h"
#include "presence/ai_chat.h"
#include "presence/emergency_stop.h"
#include "presence/pill_drawing.h"
#include "gfx/nearest.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::presence {

namespace {

using namespace std::chrono_literals;

constexpr auto kForegroundEvery = 250ms;
constexpr double kChatLook = 3.0;  // seconds of the chat in front that make notices and thinking stale
constexpr double kHoverDismiss = 0.35;
constexpr std::int32_t kClickSlop = 5;
constexpr const char* kPillTitle = "Talvoro: агент работает";

double seconds_between(os::SteadyTime a, os::SteadyTime b) {
  return seconds_since(a, b);
}

bool static_word(std::string_view word) {
  return word == "done" || word == "stop";
}

}  // namespace

PillGeometry pill_geometry(std::uint32_t dpi) {
  PillGeometry g;
  g.scale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
  g.width = gfx::trunc_i32(340.0 * g.scale);
  g.height = gfx::trunc_i32(64.0 * g.scale);
  g.bottom_margin = gfx::trunc_i32(18.0 * g.scale) + g.height;
  return g;
}

os::Point pill_position(const Settings& settings, const PillGeometry& g, const os::Rect& vs,
                        const os::Rect& work) {
  auto it = settings.find("indicator_pos");
  if (it != settings.end() && it->is_array() && it->size() >= 2 && (*it)[0].is_number_integer() &&
      (*it)[1].is_number_integer()) {
    // Only JSON integers count; the values are taken as 32-bit ones.
    auto x = static_cast<std::int32_t>((*it)[0].get<std::int64_t>());
    auto y = static_cast<std::int32_t>((*it)[1].get<std::int64_t>());
    x = std::min(std::max(x, vs.left), vs.left + vs.width() - g.width);
    y = std::min(std::max(y, vs.top), vs.top + vs.height() - g.height);
    return {x, y};
  }
  return {(work.left + work.right - g.width) / 2, work.bottom - g.bottom_margin};
}

void save_indicator_pos(os::Point top_left) {
  (void)save_settings(Settings{{"indicator_pos", Settings::array({top_left.x, top_left.y})}});
}

PillLoop::PillLoop(Presence& presence, HookSender hooks)
    : presence_(presence), hooks_(std::move(hooks)), geometry_(pill_geometry(os::dpi_for_system())) {
  hotkey_ = setting_bool(load_settings(), "hotkey", true);
  animation_start_ = os::clock().now();
  last_foreground_check_ = animation_start_ - 1s;
}

void PillLoop::check_foreground(os::SteadyTime now) {
  if (now - last_foreground_check_ <= kForegroundEvery) return;
  last_foreground_check_ = now;
  os::WindowHandle root = wm::foreground_top_window();
  blocked_in_front_ = root && blocklist::is_blocked_app(wm::window_app_name(root));
  root = wm::foreground_top_window();
  presence_.with_state([&](PresenceState& s) {
    const bool chat = root && is_ai_chat_window(root);
    if (!root || (root != s.turn_window && !chat)) {
      s.chat_since.reset();
      return;
    }
    if (chat) s.chat_window = root;
    if (!s.chat_since) s.chat_since = now;
    if (s.active_calls != 0) return;
    const std::optional<Notice>& notice = s.ask_notice ? s.ask_notice : s.done_notice;
    if (notice && seconds_between(notice->at, now) >= kChatLook) {
      s.ask_notice.reset();
      s.done_notice.reset();
    }
    const bool sent = s.voice_state && s.voice_state->word == "sent";
    std::optional<os::SteadyTime> t = s.last_call_end;
    if (sent) t = s.last_call_end ? std::max(s.voice_state->at, *s.last_call_end) : s.voice_state->at;
    if (t && seconds_between(std::max(*t, *s.chat_since), now) >= kChatLook) {
      s.last_call_end.reset();
      if (sent) s.voice_state.reset();
    }
  });
}

void PillLoop::set_keyboard_hook(bool wanted) {
  if (wanted == keyboard_hook_on_) return;
  hooks_.send(HookRequest{os::kWhKeyboardLl, wanted});
  if (wanted) clear_emergency_key_state();
  keyboard_hook_on_ = wanted;
}

void PillLoop::follow_stopped() {
  const bool stopped = presence_.with_state([](const PresenceState& s) { return s.stopped; });
  if (stopped == last_stopped_) return;
  clear_left_button_released();
  hooks_.send(HookRequest{os::kWhMouseLl, stopped});
  last_stopped_ = stopped;
}

std::chrono::milliseconds PillLoop::frame() {
  const os::SteadyTime now = os::clock().now();
  check_foreground(now);
  const PresenceSnapshot snapshot = presence_.snapshot();
  const bool show = snapshot.visible && !blocked_in_front_;
  set_keyboard_hook(show && hotkey_ && (snapshot.word == "busy" || snapshot.word == "think"));
  follow_stopped();
  if (!window_ && show) {
    os::Rect vs{os::system_metric(os::SystemMetric::XVirtualScreen),
                os::system_metric(os::SystemMetric::YVirtualScreen), 0, 0};
    vs.right = vs.left + os::system_metric(os::SystemMetric::CxVirtualScreen);
    vs.bottom = vs.top + os::system_metric(os::SystemMetric::CyVirtualScreen);
    os::Rect work = os::work_area().value_or(os::Rect{});
    os::Point at = pill_position(load_settings(), geometry_, vs, work);
    window_ = create_layered_window(at.x, at.y, geometry_.width, geometry_.height, kPillTitle);
    alpha_ = 0;
    drawn_.reset();
  }
  if (window_) with_window(snapshot, show);
  os::pump_thread_messages();
  if (!window_) return 100ms;
  return dragging_ ? 10ms : 30ms;
}

void PillLoop::with_window(const PresenceSnapshot& snapshot, bool show) {
  const double target = show ? 255.0 : 0.0;
  alpha_ += (target - alpha_) * 0.25;
  if (!show && alpha_ < 8) {
    window_.reset();
    return;
  }
  LayeredWindow& w = *window_;
  const os::Rect rect = os::window_rect(w.hwnd()).value_or(os::Rect{});
  const os::Point cursor = os::cursor_pos().value_or(os::Point{INT32_MIN, INT32_MIN});
  const bool inside = rect.contains(cursor);
  const std::int32_t actions =
      presence_.with_state([](const PresenceState& s) { return s.actions_in_flight; });

  // Only a physical release counts, so the agent cannot resume itself by clicking the pill.
  if (last_stopped_ && take_left_button_released() && inside) resume_after_stop(presence_);

  const bool down = os::async_key_down(os::vk::kLButton);
  bool hover = inside && actions <= 0;
  if (dragging_ && down) {
    os::set_window_pos(w.hwnd(), os::WindowHandle{}, cursor.x - grab_offset_.x, cursor.y - grab_offset_.y, 0,
                       0, os::swp::kNoSize | os::swp::kNoZOrder | os::swp::kNoActivate);
    hover = true;
  } else if (dragging_) {
    if (std::abs(cursor.x - press_point_.x) + std::abs(cursor.y - press_point_.y) < kClickSlop) {
      presence_.with_state([](PresenceState& s) {
        s.ask_notice.reset();
        s.done_notice.reset();
      });
    }
    if (auto now_rect = os::window_rect(w.hwnd())) save_indicator_pos({now_rect->left, now_rect->top});
    dragging_ = false;
  } else if (hover && down && !previous_down_) {
    dragging_ = true;
    grab_offset_ = {cursor.x - rect.left, cursor.y - rect.top};
    press_point_ = cursor;
    hover = true;
  }

  if ((snapshot.word == "ask" || snapshot.word == "done") && actions <= 0) {
    const os::SteadyTime now = os::clock().now();
    presence_.with_state([&](PresenceState& s) {
      if (!inside) {
        s.hover_armed = true;
        s.hover_since.reset();
      } else if (s.hover_armed) {
        if (!s.hover_since) s.hover_since = now;
        if (seconds_between(*s.hover_since, now) >= kHoverDismiss) {
          s.hover_armed = false;
          s.ask_notice.reset();
          s.done_notice.reset();
        }
      }
    });
  }
  w.set_click_through(!hover);

  // An idle snapshot is drawn as thinking while the pill fades out.
  const std::string word = snapshot.word.empty() ? "think" : snapshot.word;
  bool draw = true;
  if (static_word(word) && std::fabs(target - alpha_) < 1) {
    Drawn now_drawn{word, snapshot.caption, snapshot.detail, hover, std::lround(alpha_)};
    if (drawn_ == now_drawn) {
      draw = false;
    } else {
      drawn_ = std::move(now_drawn);
    }
  } else {
    drawn_.reset();
  }
  if (draw) {
    const double t = seconds_between(animation_start_, os::clock().now());
    auto picture = draw_pill(word, snapshot.caption, snapshot.detail, hover, t, geometry_.scale,
                             static_cast<std::uint32_t>(w.width()), static_cast<std::uint32_t>(w.height()));
    if (picture) w.present(picture->data, alpha_);
  }
  previous_down_ = down;
}

namespace {

[[noreturn]] void presence_thread() {
  os::set_current_thread_name("presence");
  os::use_real_clock_on_this_thread();
  register_indicator_class();
  // Waits for the record: the creator is still inside its one-time initialisation.
  Presence& record = presence_record();
  while (!record.live()) os::clock().sleep_for(20ms);
  PillLoop loop(record, emergency_hook_sender());
  for (;;) os::clock().sleep_for(loop.frame());
}

}  // namespace

void start_presence_thread() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      os::keep_thread(std::thread(presence_thread));
    } catch (const std::system_error&) {
      throw std::runtime_error("presence thread");
    }
  });
}

}  // namespace talvoro::presence
