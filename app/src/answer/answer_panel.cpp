#include "answer/answer_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "answer/answer_layout.h"
#include "answer/panel_drawing.h"
#include "answer/voice_key_label.h"
#include "blocklist/blocklist.h"
#include "config/setting_rules.h"
#include "i18n/tr.h"
#include "os/heap.h"
#include "os/overlay.h"
#include "os/system_dpi.h"
#include "os/thread.h"
#include "os/thread_clock.h"
#include "os/wall_time.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::answer {

namespace {

using namespace std::chrono_literals;

constexpr auto kForegroundEvery = 250ms;
constexpr auto kKeyCheckEvery = 250ms;
constexpr auto kPulse = 2s;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr double kWheelStep = 70;

std::atomic<AnswerPanelService*>& published_service() {
  static std::atomic<AnswerPanelService*> s{nullptr};
  return s;
}

float system_scale() {
  const std::uint32_t dpi = os::dpi_for_system();
  return dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
}

void request_from_hook_thread(presence::HookRequest r) {
  answer_hook_sender().send(r);
}

bool blocked_app_in_front() {
  const os::WindowHandle root = wm::foreground_top_window();
  return root && blocklist::is_blocked_app(wm::window_app_name(root));
}

}  // namespace

AnswerPanelSettings answer_panel_settings(const Settings& settings) {
  AnswerPanelSettings out;
  if (auto it = settings.find("answer_panel"); it != settings.end() && it->is_boolean())
    out.enabled = it->get<bool>();
  out.hold_key = std::string(answer_key_name(settings));
  return out;
}

AnswerPanelService& start_answer_panel_thread() {
  static AnswerPanelService& service = *[] {
    const AnswerPanelSettings settings = answer_panel_settings(load_settings());
    auto* s = new AnswerPanelService;
    s->hold_key = settings.hold_key;
    s->enabled = settings.enabled;
    auto [answers_tx, answers_rx] = uia::make_channel<AnswerMessage>();
    auto [inputs_tx, inputs_rx] = uia::make_channel<AnswerInput>();
    set_up_answer_hooks(answer_key_vk(settings.hold_key).value_or(165), request_from_hook_thread,
                        std::move(inputs_tx));
    s->sender = std::move(answers_tx);
    try {
      // Runs until the process ends.
      os::keep_thread(std::thread(
          [s, settings, answers = std::move(answers_rx), inputs = std::move(inputs_rx)]() mutable {
            os::set_current_thread_name("answer-panel");
            os::use_real_clock_on_this_thread();
            AnswerPanelLoop loop(settings, s->panel_shown, std::move(answers), std::move(inputs),
                                 request_from_hook_thread);
            for (;;) os::clock().sleep_for(loop.pass());
          }));
    } catch (const std::system_error&) {
      throw std::runtime_error("answer panel thread");
    }
    published_service().store(s);
    return s;
  }();
  return service;
}

const AnswerPanelService* answer_panel_state() {
  return published_service().load();
}

void send_answer(AnswerPanelService& service, AnswerMessage message) {
  std::lock_guard lock(service.lock);
  service.sender.send(std::move(message));
}

std::string age_label(std::uint64_t arrived, std::uint64_t now) {
  if (now < arrived) return i18n::tr("только что");
  const std::uint64_t seconds = (now - arrived) / kTicksPerSecond;
  if (seconds < 60) return i18n::tr("только что");
  if (seconds < 3600) return i18n::tr("{v0} мин назад", {{"v0", std::to_string(seconds / 60)}});
  return i18n::tr("{v0} ч назад", {{"v0", std::to_string(seconds / 3600)}});
}

AnswerPanelLoop::AnswerPanelLoop(const AnswerPanelSettings& settings, std::atomic<bool>& panel_shown,
                                 uia::Receiver<AnswerMessage> answers, uia::Receiver<AnswerInput> inputs,
                                 std::function<void(presence::HookRequest)> request_hook)
    : settings_(settings),
      panel_shown_(panel_shown),
      answers_(std::move(answers)),
      inputs_(std::move(inputs)),
      request_hook_(std::move(request_hook)) {
  state_.scale = system_scale();
  state_.hold_key_label = voice::voice_key_label(settings_.hold_key);
}

std::chrono::milliseconds AnswerPanelLoop::pass() {
  const os::SteadyTime now = os::clock().now();
  if (answer_close_request().exchange(false)) {
    state_.content.reset();
    close_answer_windows();
    os::return_free_heap_memory();
  }
  while (std::optional<AnswerMessage> message = answers_.try_recv()) handle(std::move(*message), now);

  if (!last_foreground_check_ || now - *last_foreground_check_ > kForegroundEvery) {
    blocked_ = blocked_app_in_front();
    last_foreground_check_ = now;
  }
  if (state_.content && settings_.enabled) {
    if (!state_.panel_window && !blocked_) make_panel_window();
    if (state_.panel_window && blocked_) close_answer_windows();
  } else if (state_.panel_window) {
    close_answer_windows();
  }

  const bool shown = state_.panel_window.has_value();
  panel_shown_.store(shown);
  bool press_taken = false;
  {
    AnswerHooks& hooks = answer_hooks();
    std::lock_guard lock(hooks.lock);
    if (hooks.state) {
      hooks.state->panel_visible = shown;
      if (!shown && hooks.state->grab_active) set_mouse_grab(hooks, false);
      press_taken = hooks.state->key_held;
      // A press that began as the hook was going: its release may go unseen, and kept, it would
      // make the next press read as its auto-repeat.
      if (!shown && !press_taken) hooks.state->key_down_at.reset();
    }
  }
  // The hold key is hooked while the panel is on screen, and after it until the release of a press
  // the hook took: its auto-repeats and its release then stay out of sight as its start did.
  const bool key_hook = shown || press_taken;
  if (key_hook != keyboard_hook_on_) {
    if (request_hook_) request_hook_(presence::HookRequest{os::kWhKeyboardLl, key_hook});
    keyboard_hook_on_ = key_hook;
  }
  if (!last_key_check_ || now - *last_key_check_ >= kKeyCheckEvery) {
    end_stale_grab(now);
    last_key_check_ = now;
  }

  while (std::optional<AnswerInput> input = inputs_.try_recv()) handle(*input);

  if (state_.panel_window && state_.content) {
    std::string age = age_label(state_.content->arrived_wall, os::system_time_precise_as_file_time());
    if (age != state_.age_label) {
      state_.age_label = std::move(age);
      state_.redraw = true;
    }
    if (state_.redraw || now - state_.content->arrived_at < kPulse) {
      if (std::optional<gfx::Pixmap> pm = draw_answer_panel(state_, now, &chrome_))
        state_.panel_window->present(pm->data, 255);
      state_.redraw = false;
    }
  }
  if (state_.cursor_window)
    (void)os::set_window_pos(state_.cursor_window->hwnd(), os::WindowHandle{}, state_.cursor_x - 2,
                             state_.cursor_y - 2, 0, 0,
                             os::swp::kNoSize | os::swp::kNoZOrder | os::swp::kNoActivate);
  os::pump_thread_messages();
  if (state_.grabbing) return 8ms;
  return state_.panel_window ? 30ms : 120ms;
}

void AnswerPanelLoop::handle(AnswerMessage message, os::SteadyTime now) {
  close_answer_windows();
  // The answer that goes holds up to eight large pictures and a tall content picture: the memory
  // goes back to the system, not only to this thread's heap.
  struct HandBack {
    ~HandBack() { os::return_free_heap_memory(); }
  } hand_back;
  if (!message) {
    state_.content.reset();
    return;
  }
  const std::int32_t layout_width =
      answer_layout_width(state_.scale, os::system_metric(os::SystemMetric::CxScreen));
  AnswerLayout layout = layout_answer_markdown(message->text, message->pictures, layout_width, state_.scale);
  AnswerContent content;
  content.title = message->title.empty() ? i18n::tr("Ответ ИИ") : std::move(message->title);
  content.pictures = std::move(message->pictures);
  content.content_image = std::move(layout.picture);
  content.picture_rects = std::move(layout.picture_rects);
  content.arrived_wall = os::system_time_precise_as_file_time();
  content.arrived_at = now;
  state_.content = std::move(content);
  state_.scroll = 0;
}

void AnswerPanelLoop::make_panel_window() {
  const std::int32_t cx = os::system_metric(os::SystemMetric::CxScreen);
  const os::Rect wa =
      os::work_area().value_or(os::Rect{0, 0, cx, os::system_metric(os::SystemMetric::CyScreen)});
  set_panel_geometry(state_, cx, static_cast<std::int32_t>(state_.content->content_image.height),
                     wa.height());
  const std::int32_t x = wa.right - state_.margin - state_.panel_width;
  const std::int32_t y = wa.top + (wa.height() - state_.panel_height) / 2;
  state_.panel_window = presence::create_layered_window(x, y, state_.panel_width, state_.panel_height,
                                                        i18n::tr("Talvoro: ответ ИИ"));
  if (!state_.panel_window) return;
  state_.panel_rect = {x, y, wa.right - state_.margin, y + state_.panel_height};
  state_.redraw = true;
}

void AnswerPanelLoop::close_answer_windows() {
  state_.cursor_window.reset();
  state_.viewer_window.reset();
  state_.panel_window.reset();
  state_.viewer_open = false;
  state_.hover.reset();
}

void AnswerPanelLoop::clamp_cursor() {
  const std::int64_t vx = os::system_metric(os::SystemMetric::XVirtualScreen);
  const std::int64_t vy = os::system_metric(os::SystemMetric::YVirtualScreen);
  const std::int64_t vw = os::system_metric(os::SystemMetric::CxVirtualScreen);
  const std::int64_t vh = os::system_metric(os::SystemMetric::CyVirtualScreen);
  state_.cursor_x =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(state_.cursor_x, vx, std::max(vx, vx + vw - 1)));
  state_.cursor_y =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(state_.cursor_y, vy, std::max(vy, vy + vh - 1)));
}

void AnswerPanelLoop::handle(const AnswerInput& input) {
  using K = AnswerInput::Kind;
  if (!state_.panel_window && input.kind != K::Grab) return;
  switch (input.kind) {
    case K::Grab:
      if (input.on) {
        state_.grabbing = true;
        os::Point origin;
        {
          AnswerHooks& hooks = answer_hooks();
          std::lock_guard lock(hooks.lock);
          if (hooks.state) origin = hooks.state->grab_origin;
        }
        state_.cursor_x = origin.x;
        state_.cursor_y = origin.y;
        clamp_cursor();
        answer_cursor_window(state_);
      } else {
        state_.grabbing = false;
        state_.cursor_window.reset();
        state_.viewer_window.reset();
        state_.viewer_open = false;
        state_.hover.reset();
      }
      state_.redraw = true;
      return;
    case K::Move: {
      state_.cursor_x = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(std::int64_t{state_.cursor_x} + input.dx, INT32_MIN, INT32_MAX));
      state_.cursor_y = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(std::int64_t{state_.cursor_y} + input.dy, INT32_MIN, INT32_MAX));
      clamp_cursor();
      const HitTarget hit = panel_hit_test(state_, state_.cursor_x, state_.cursor_y);
      if (hit != state_.hover) {
        state_.hover = hit;
        state_.redraw = true;
      }
      return;
    }
    case K::Wheel: {
      if (state_.viewer_open) return;
      if (panel_hit_test(state_, state_.cursor_x, state_.cursor_y).kind == HitTarget::Kind::Outside) return;
      std::int64_t scroll = 0;
      if (state_.content) {
        const double step = std::clamp(static_cast<double>(state_.scale) * input.notches * kWheelStep,
                                       static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
        scroll = std::int64_t{state_.scroll} - static_cast<std::int64_t>(std::trunc(step));
        if (scroll < 1) scroll = 0;
        const std::int64_t most = std::max<std::int64_t>(
            static_cast<std::int64_t>(state_.content->content_image.height) - state_.viewport_height, 0);
        scroll = std::min(scroll, most);
      }
      if (scroll != state_.scroll) {
        state_.scroll = static_cast<std::int32_t>(scroll);
        state_.hover = panel_hit_test(state_, state_.cursor_x, state_.cursor_y);
        state_.redraw = true;
      }
      return;
    }
    case K::LeftClick: {
      if (state_.viewer_open) {
        state_.viewer_window.reset();
        state_.viewer_open = false;
        state_.redraw = true;
        return;
      }
      const HitTarget hit = panel_hit_test(state_, state_.cursor_x, state_.cursor_y);
      if (hit.kind == HitTarget::Kind::Close) {
        // The answer is gone for good.
        state_.content.reset();
        close_answer_windows();
        os::return_free_heap_memory();
      } else if (hit.kind == HitTarget::Kind::Picture && state_.content &&
                 hit.index < state_.content->pictures.size()) {
        open_viewer(hit.index);
      }
      return;
    }
    case K::RightClick:
      if (state_.viewer_open) {
        state_.viewer_window.reset();
        state_.viewer_open = false;
        state_.redraw = true;
      }
      return;
  }
}

void AnswerPanelLoop::open_viewer(std::size_t index) {
  AnswerPicture picture = state_.content->pictures[index];
  if (picture.width == 0 || picture.height == 0) return;
  const double cx = os::system_metric(os::SystemMetric::CxScreen);
  const double cy = os::system_metric(os::SystemMetric::CyScreen);
  const std::int32_t p = scaled(14, state_.scale), hint = scaled(28, state_.scale);
  const double f =
      std::min({(0.82 * cy - 2 * p - hint) / picture.height, (0.82 * cx - 2 * p) / picture.width, 1.0});
  if (f < 1) {
    auto side = [f](std::uint32_t v) {
      const double scaled_side = std::trunc(v * f);
      return scaled_side >= 1 ? static_cast<std::uint32_t>(scaled_side) : 1u;
    };
    picture = resize_picture(picture, side(picture.width), side(picture.height));
  }
  const auto W = static_cast<std::int32_t>(picture.width) + 2 * p;
  const auto H = static_cast<std::int32_t>(picture.height) + 2 * p + hint;
  gfx::Pixmap pm =
      draw_viewer(picture, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), state_.scale,
                  i18n::tr("клик — закрыть · отпустите {key_name} — вернуться в игру",
                           {{"key_name", state_.hold_key_label}}));
  state_.viewer_open = true;
  state_.viewer_window.reset();
  state_.viewer_window = presence::create_layered_window(static_cast<std::int32_t>((cx - W) / 2),
                                                         static_cast<std::int32_t>((cy - H) / 2), W, H,
                                                         i18n::tr("Talvoro: картинка"));
  if (state_.viewer_window) state_.viewer_window->present(pm.data, 255);
  // The cursor stays above the viewer.
  answer_cursor_window(state_);
}

}  // namespace talvoro::answer
