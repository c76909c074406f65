// press: keys and combinations, posted to a Chromium or Tk window in the background when the
// combination allows it, else with the real keyboard; system shortcuts and held keys always so.

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "act/actions.h"
#include "act/keys.h"
#include "act/observation.h"
#include "base/unicode.h"
#include "i18n/tr.h"
#include "inputs/key_names.h"
#include "inputs/posted_input.h"
#include "journal/agent_focus.h"
#include "map/freshness.h"
#include "os/windows.h"
#include "targets/guards.h"
#include "wm/window_info.h"

namespace talvoro::act {

namespace {

constexpr std::int64_t kMostRepeats = 100;
constexpr double kLongestHold = 5.0;
constexpr double kLongestHolding = 10.0;  // all the repetitions of one press together
constexpr double kGameHold = 0.05;

bool is_system_shortcut(std::string_view norm) {
  for (std::string_view s : {"alt+tab", "cmd+tab", "ctrl+esc", "cmd+space", "ctrl+cmd+q", "cmd+shift+3",
                             "cmd+shift+4", "cmd+shift+5", "ctrl+shift+esc", "ctrl+alt+delete"})
    if (norm == s) return true;
  return norm.starts_with("win") || norm.starts_with("ctrl+alt+");
}

// A window read from pixels that fills the whole main screen: a game, not a canvas in a window.
bool covers_screen(Engine& engine, map::WindowHandle window) {
  const auto r = engine.ports.window_bounds(window);
  return r.left <= 0 && r.top <= 0 && r.right >= os::system_metric(os::SystemMetric::CxScreen) &&
         r.bottom >= os::system_metric(os::SystemMetric::CyScreen);
}

bool is_alt_or_win(std::uint16_t vk) {
  return vk == 0x12 || vk == 0xA4 || vk == 0xA5 || vk == 0x5B || vk == 0x5C;
}

// Tab moves the focus on to a field the agent did not name.
bool moves_focus(std::string_view keys) {
  auto events = inputs::parse_key_combo(keys);
  return events &&
         std::any_of(events->begin(), events->end(), [](const inputs::KeyEvent& e) { return e.vk == 0x09; });
}

// `sent_to`, when given, receives the window in front when the keys went: the one they reached.
RealInput keys_real_input(std::string keys, std::int32_t repeat, double hold,
                          map::WindowHandle* sent_to = nullptr) {
  return [keys = std::move(keys), repeat, hold, sent_to]() -> std::optional<StepOutcome> {
    if (sent_to) *sent_to = wm::foreground_top_window().value;
    if (auto sent = inputs::send_keys(keys, repeat, hold, std::nullopt); !sent)
      return StepOutcome::failed(sent.error().text());
    return std::nullopt;
  };
}

}  // namespace

StepOutcome background_keys_attempt(Engine& engine, map::WindowHandle window, std::string_view keys,
                                    std::uint32_t repeat) {
  if (window == 0) return StepOutcome::needs_focus(i18n::tr("не понятно, в какое окно нажимать"));
  os::WindowHandle w(window);
  if (!inputs::accepts_posted_keys(w)) {
    // A window in front takes the real keyboard's keys; nothing about background windows applies.
    if (engine.ports.foreground_top_window() == window)
      return StepOutcome::needs_focus(i18n::tr("окно впереди: клавиши идут настоящей клавиатурой"));
    return StepOutcome::needs_focus(i18n::tr("клавиши в фоновое окно на этой системе не поддерживаются"));
  }
  if (is_blocked_window(engine, window)) return StepOutcome::needs_focus(i18n::tr("окно заблокировано"));
  auto events = inputs::parse_key_combo(keys);
  if (!events) return StepOutcome::failed(events.error().text());
  if (std::any_of(events->begin(), events->end(),
                  [](const inputs::KeyEvent& e) { return is_alt_or_win(e.vk); }))
    return StepOutcome::needs_focus(i18n::tr("сочетания с Alt / Win — только настоящей клавиатурой"));
  map::set_acted_window(engine, window);
  if (auto sent = inputs::send_keys(keys, static_cast<std::int32_t>(repeat), 0.0, w); !sent)
    return input_error_outcome(sent.error());
  return StepOutcome::done(i18n::tr("клавиши в окно"));
}

Outcome<RoadDone> press_escape(Engine& engine, map::WindowHandle window, const std::string& why) {
  RoadRequest request;
  request.observe = false;
  request.background = [&engine, window] { return background_keys_attempt(engine, window, "escape", 1); };
  request.real_input = keys_real_input("escape", 1, 0.0);
  request.target = window;
  request.what = i18n::tr("клавиши escape");
  request.why = why;
  request.bring_forward = true;
  request.allow_hidden = true;
  return run_action(engine, std::move(request));
}

StepOutcome press_action(Engine& engine, const tools::PressArgs& args) {
  if (auto refused = check_read_only()) return *refused;
  // A bad combination is answered before a window is looked up or brought forward.
  if (auto events = inputs::parse_key_combo(args.keys); !events)
    return StepOutcome::failed(events.error().text());
  auto repeat = static_cast<std::uint32_t>(std::clamp<std::int64_t>(args.repeat, 1, kMostRepeats));
  std::string norm = to_lower(args.keys);
  norm.erase(std::remove(norm.begin(), norm.end(), ' '), norm.end());
  const bool system = is_system_shortcut(norm);
  double hold = std::isnan(args.hold) ? 0.0 : std::clamp(args.hold, 0.0, kLongestHold);
  // One call holds the keys at most 10 s in all: fewer repetitions of a long hold.
  bool holding_cut = false;
  if (hold > 0 && repeat * hold > kLongestHolding) {
    repeat = static_cast<std::uint32_t>(std::max(1.0, std::floor(kLongestHolding / hold)));
    holding_cut = true;
  }

  map::WindowHandle target = 0;
  bool game_hold = false;  // held a moment because the window is read from pixels
  bool game = false;       // that window fills the screen, as a game does
  if (!system) {
    if (args.window) {
      auto window = find_window_arg(engine, *args.window);
      if (!window) return window.error();
      target = window->handle;
    } else {
      map::WindowHandle acted = map::acted_window(engine);
      target = acted != 0 && engine.ports.is_window(acted) ? acted : engine.ports.foreground_top_window();
      // A window waiting for its own modal dialog loses keys sent to it: the dialog takes them.
      target = wm::window_taking_keys(os::WindowHandle(target)).value;
    }
    // A window read from pixels (typically a game) reads held keys from the real keyboard.
    if (target != 0 && hold == 0.0) {
      bool sparse = false;
      {
        std::lock_guard lock(engine.state_lock);
        sparse = engine.state.sparse_seen.contains(target);
      }
      if (sparse && !inputs::accepts_posted_keys(os::WindowHandle(target))) {
        hold = kGameHold;
        game_hold = true;
        game = covers_screen(engine, target);
      }
    }
  }
  // The reason names the hold the program chose for a game apart from one the agent asked for.
  std::string why = "keys go through the real keyboard";
  if (system)
    why = "system shortcut goes through the real keyboard";
  else if (game_hold && game)
    why = "a game reads held keys from the real keyboard";
  else if (game_hold)
    why = "the window is read from pixels: its keys go through the real keyboard, held a moment";
  else if (hold > 0)
    why = fmt::format("a hold of {:g} s, as asked, needs the real keyboard", hold);

  RoadRequest request;
  request.observe = args.observe;
  if (!system && hold == 0.0)
    request.background = [&engine, target, keys = args.keys, repeat] {
      return background_keys_attempt(engine, target, keys, repeat);
    };
  map::WindowHandle sent_to = 0;
  request.real_input = keys_real_input(args.keys, static_cast<std::int32_t>(repeat), hold, &sent_to);
  request.target = target;
  request.what = i18n::tr("клавиши {keys}", {{"keys", args.keys}});
  request.why = why;
  request.bring_forward = true;
  request.allow_hidden = !system;
  auto road = run_action(engine, std::move(request));
  if (!road) return road.error();
  if (target != 0 && moves_focus(args.keys)) journal::forget_agent_focus(target);
  std::string text = "pressed " + args.keys + (repeat > 1 ? " x" + std::to_string(repeat) : "") +
                     into_window(engine, sent_to != 0 && !system ? sent_to : target) +
                     (holding_cut ? " (the holding time is limited to 10 s)" : "") + " " + road->note;
  return StepOutcome::done(append_observation(engine, text, road->seq_before, args.observe));
}

}  // namespace talvoro::act
