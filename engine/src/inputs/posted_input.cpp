#include "inputs/posted_input.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "i18n/tr.h"
#include "inputs/background_focus.h"
#include "inputs/input_guard.h"
#include "inputs/key_names.h"
#include "inputs/keyboard_time.h"
#include "inputs/real_input.h"
#include "map/freshness.h"
#include "os/clock.h"
#include "os/input.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::inputs {

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr auto kKeyGap = 2ms;
constexpr auto kLineKeyPause = 10ms;
constexpr auto kAfterText = 20ms;
constexpr auto kButtonHold = 30ms;
constexpr auto kAfterClick = 200ms;
constexpr std::uint32_t kSyncTimeoutMs = 2000;
constexpr std::size_t kCharsPerGuard = 32;

os::WindowHandle root_of(os::WindowHandle window) {
  os::WindowHandle root = os::ancestor(window, os::AncestorKind::Root);
  return root ? root : window;
}

// Left and right Shift and Ctrl share their generic key's state byte.
std::uint16_t generic_modifier(std::uint16_t vk) {
  if (vk == 0xA0 || vk == 0xA1) return 0x10;
  if (vk == 0xA2 || vk == 0xA3) return 0x11;
  return vk;
}

void post_key(os::WindowHandle target, std::uint16_t vk, bool up) {
  os::post_message(target, up ? os::msg::kKeyUp : os::msg::kKeyDown, vk, key_message_lparam(vk, up));
}

// A round trip through the window's thread: it has read every message posted before.
bool synchronise(os::WindowHandle target) {
  return os::send_message_timeout(target, os::msg::kNull, 0, 0, kSyncTimeoutMs).has_value();
}

void set_key_state(std::initializer_list<std::uint16_t> keys, std::uint8_t value) {
  std::optional<os::KeyboardState> state = os::keyboard_state();
  if (!state) return;
  for (std::uint16_t vk : keys) (*state)[vk] = value;
  os::set_keyboard_state(*state);
}

// One repetition of a combination posted to a background window.
Result<void> post_key_events(os::WindowHandle window, const std::vector<KeyEvent>& events) {
  BackgroundFocus focus = begin_background_focus(window);
  if (!focus.activation_faked()) {
    if (wm::foreground_top_window() != focus.root())
      return fail(Error::needs_focus("the window lost the focus while keys were sent to it"));
    return send_key_events(events);
  }

  os::WindowHandle target = focus.focus();
  bool attach = std::ranges::any_of(events, [](const KeyEvent& e) { return is_modifier_key(e.vk); });
  os::ThreadId me = os::current_thread_id();
  if (attach && !os::attach_thread_input(me, focus.thread(), true))
    return fail(Error::needs_focus("cannot hold Ctrl / Shift for that window"));

  Result<void> result;
  std::vector<std::uint16_t> held;
  for (const KeyEvent& e : events) {
    bool modifier = is_modifier_key(e.vk);
    if (modifier) {
      if (!e.up && std::ranges::find(held, e.vk) == held.end()) held.push_back(e.vk);
      if (e.up) std::erase(held, e.vk);
      if (attach) set_key_state({e.vk, generic_modifier(e.vk)}, e.up ? 0 : 0x80);
    }
    post_key(target, e.vk, e.up != 0);
    if (held.empty() || modifier) {
      os::clock().sleep_for(kKeyGap);
    } else if (!synchronise(target) || !synchronise(target)) {
      // The window has to have read the modifier state before the key arrives.
      result = fail(Error::needs_focus("the window did not take the keys in time"));
      break;
    }
  }
  if (attach) {
    if (synchronise(target)) synchronise(target);
    set_key_state({0x10, 0x11, 0xA0, 0xA1, 0xA2, 0xA3}, 0);
    os::attach_thread_input(me, focus.thread(), false);
  }
  return result;
}

StepOutcome as_outcome(const Error& e) {
  if (e.kind == ErrorKind::NeedsFocus) return StepOutcome::needs_focus(e.message);
  return StepOutcome::failed(e.text());
}

// A held key: waits in short slices, so that the user's stop or the call's cancel ends it early.
Result<void> hold_keys(std::chrono::nanoseconds hold) {
  // At most a thousand slices, however long the hold.
  const std::chrono::nanoseconds slice =
      std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(50), hold / 1000);
  // A batch that has held the keyboard long enough holds nothing more.
  const KeyboardAllowance allowance = keyboard_time_left();
  if (allowance.left <= KeyboardTime{0})
    return fail(Error{ErrorKind::Aborted, std::string("no more real-keyboard input in this batch: ") +
                                              keyboard_bound_text(allowance.batch_bound)});
  const os::SteadyTime start = os::clock().now();
  os::SteadyTime until = start + std::min<std::chrono::nanoseconds>(hold, allowance.left);
  Result<void> result;
  for (os::SteadyTime now = start; now < until; now = os::clock().now()) {
    os::clock().sleep_for(std::min<std::chrono::nanoseconds>(until - now, slice));
    if (auto running = check_not_stopped(); !running) {
      result = running;
      break;
    }
  }
  spend_keyboard_time(os::clock().now() - start);
  return result;
}

}  // namespace

std::intptr_t key_message_lparam(std::uint16_t vk, bool up) {
  std::uint32_t lparam =
      (std::uint32_t{os::vk_to_scan_code(vk)} << 16) | (is_extended_key(vk) ? 0x01000000u : 0) | 1;
  if (up) lparam |= 0xC0000000u;
  return static_cast<std::intptr_t>(lparam);
}

Result<bool> post_click(os::WindowHandle window, std::int32_t x, std::int32_t y) {
  os::WindowHandle root = root_of(window);
  std::optional<os::Rect> client = os::client_rect(root);
  std::optional<os::Point> origin = os::client_to_screen(root, {0, 0});
  if (!client || !origin) return false;
  if (x < origin->x || x >= origin->x + client->width() || y < origin->y || y >= origin->y + client->height())
    return false;
  if (auto allowed = check_input_allowed(); !allowed) return fail(allowed.error());
  if (auto own = check_not_own_window(root); !own) return fail(own.error());

  BackgroundFocus focus = begin_background_focus(root);
  std::optional<os::Point> point = os::screen_to_client(root, {x, y});
  client = os::client_rect(root);
  if (!point || !client || point->x < 0 || point->x >= client->width() || point->y < 0 ||
      point->y >= client->height())
    return false;
  auto lparam = static_cast<std::intptr_t>((static_cast<std::uint32_t>(point->x) & 0xFFFF) |
                                           ((static_cast<std::uint32_t>(point->y) & 0xFFFF) << 16));
  // To the root, not to a child: the page decides what lies under the point.
  os::post_message(root, os::msg::kMouseMove, 0, lparam);
  os::post_message(root, os::msg::kLButtonDown, os::kMkLButton, lparam);
  os::clock().sleep_for(kButtonHold);
  os::post_message(root, os::msg::kLButtonUp, 0, lparam);
  os::clock().sleep_for(kAfterClick);
  return true;
}

bool accepts_posted_keys(os::WindowHandle window) {
  std::string cls = wm::window_class_name(root_of(window));
  return cls.starts_with("Chrome_WidgetWin") || cls.starts_with("TkTopLevel");
}

Result<void> send_keys(std::string_view combo, std::int32_t repeat, double hold,
                       std::optional<os::WindowHandle> window) {
  // Posted keys go to the window named, the real keyboard's to the one in front.
  auto allowed_now = [&window] {
    if (!window) return check_keys_allowed();
    if (auto allowed = check_input_allowed(); !allowed) return allowed;
    return check_not_own_window(root_of(*window));
  };
  if (auto allowed = allowed_now(); !allowed) return allowed;
  Result<std::vector<KeyEvent>> events = parse_key_combo(combo);
  if (!events) return fail(events.error());

  // The real keyboard holds the input lock for the whole press, the hold included.
  std::optional<InputLock> lock;
  if (!window) lock.emplace(lock_real_input());
  // A hold far beyond any real one (or not a number) must not overflow the clock's nanoseconds.
  auto seconds = [](double s) {
    if (!(s > 0)) return std::chrono::nanoseconds{0};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(s, 1e9)));
  };
  for (std::int32_t i = 0; i < repeat; ++i) {
    if (i > 0) os::clock().sleep_for(seconds(std::max(0.02, std::min(hold, 0.05))));
    if (auto allowed = allowed_now(); !allowed) return allowed;
    if (!window) {
      if (hold > 0) {
        std::span<const KeyEvent> all(*events);
        std::size_t half = all.size() / 2;
        if (auto sent = send_key_events(all.first(half)); !sent) return sent;
        Result<void> held = hold_keys(seconds(hold));
        // The keys go up also after a stop.
        Result<void> released = send_key_events(all.subspan(half));
        if (!held) return held;
        if (!released) return released;
      } else if (auto sent = send_key_events(*events); !sent) {
        return sent;
      }
      continue;
    }
    if (std::ranges::any_of(
            *events, [](const KeyEvent& e) { return is_modifier_key(e.vk) && !is_held_modifier_key(e.vk); }))
      return fail(ErrorKind::ValueError, "Alt / Win combos are not posted to a background window");
    if (auto posted = post_key_events(*window, *events); !posted) return posted;
  }
  return {};
}

StepOutcome post_text(map::Engine& engine, os::WindowHandle window, std::string_view text, bool clear) {
  if (blocklist::is_blocked_app(wm::window_app_name(window)))
    return StepOutcome::needs_focus(i18n::tr("окно заблокировано"));
  if (auto own = check_not_own_window(root_of(window)); !own) return as_outcome(own.error());
  map::set_acted_window(engine, window.value);
  if (clear) {
    if (auto selected = send_keys("ctrl+a", 1, 0, window); !selected) return as_outcome(selected.error());
    if (auto deleted = send_keys("delete", 1, 0, window); !deleted) return as_outcome(deleted.error());
  }
  if (auto allowed = check_input_allowed(); !allowed) return as_outcome(allowed.error());

  BackgroundFocus focus = begin_background_focus(window);
  if (!focus.activation_faked()) {
    if (wm::foreground_top_window() != focus.root())
      return as_outcome(Error::needs_focus("the window lost the focus while text was typed into it"));
    Result<TypedText> typed = type_text_real(text);
    if (!typed) return as_outcome(typed.error());
    if (typed->cut)
      return StepOutcome::done(
          i18n::tr("текст отправлен в окно") +
          fmt::format("; cut after {} chars: {}", typed->chars, keyboard_bound_text(typed->batch_bound)));
    return StepOutcome::done(i18n::tr("текст отправлен в окно"));
  }

  os::WindowHandle target = focus.focus();
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size(); ++count) {
    if (count % kCharsPerGuard == 0) {
      if (auto allowed = check_input_allowed(); !allowed) return as_outcome(allowed.error());
    }
    char32_t cp = next_code_point(text, pos);
    if (cp == U'\n' || cp == U'\t') {
      std::uint16_t vk = cp == U'\n' ? kVkReturn : kVkTab;
      post_key(target, vk, false);
      post_key(target, vk, true);
      os::clock().sleep_for(kLineKeyPause);
    } else if (cp >= 0x10000) {
      char32_t v = cp - 0x10000;
      os::post_message(target, os::msg::kChar, 0xD800 + (v >> 10), 1);
      os::post_message(target, os::msg::kChar, 0xDC00 + (v & 0x3FF), 1);
    } else {
      os::post_message(target, os::msg::kChar, cp, 1);
    }
  }
  os::clock().sleep_for(kAfterText);
  return StepOutcome::done(i18n::tr("текст отправлен в окно"));
}

}  // namespace talvoro::inputs
