#include "act/road.h"

#include <chrono>

#include "act/behind.h"
#include "act/settle.h"
#include "base/utf.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "map/engine_settings.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "os/input.h"
#include "overlay/cursor_wiggle.h"
#include "presence/presence.h"
#include "targets/guards.h"
#include "wm/transparency.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::act {

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

constexpr auto kPoll = milliseconds(10);
constexpr auto kComeForward = milliseconds(250);
constexpr auto kAfterInput = milliseconds(80);

void notice(std::string_view what, int kind) {
  if (presence::presence_live()) presence::note_takeover(what, kind);
}

// After a background Done: a window that stayed behind its fg shows its changes only in its own
// tree, so it is read again a moment later; otherwise the screen is waited for as after real input.
void settle_background(Engine& engine, const RoadRequest& r, map::WindowHandle fg_start,
                       std::uint64_t seq_before, std::uint64_t change_seq_before, double still_timeout) {
  if (r.target != 0 && r.target != fg_start && engine.ports.foreground_top_window() == fg_start) {
    map::note_action_result(engine, false, 0);
    os::clock().sleep_for(milliseconds(80));
    map::scan_screen(engine, false, std::nullopt, false);
    std::optional<MapStamp> stamp = current_map_stamp(engine);
    if (!stamp || stamp->seq != seq_before) return;
    os::clock().sleep_for(milliseconds(200));
    map::scan_screen(engine, false, std::nullopt, false);
    return;
  }
  settle_and_rescan(engine, change_seq_before, still_timeout);
}

// A window that closed (or hid) since the call chose it is never brought back to take input. Asked
// before the road makes the window transparent, which some systems count as hidden.
std::optional<StepOutcome> closed_during_call(Engine& engine, map::WindowHandle target) {
  if (target != 0 && (!engine.ports.is_window(target) || !os::is_window_visible(os::WindowHandle(target))))
    return StepOutcome::failed(
        "LookupError: the window closed during the call; nothing was sent to it. Read the screen again");
  return std::nullopt;
}

std::optional<StepOutcome> take_over(Engine& engine, map::WindowHandle target, const std::string& what,
                                     const RealInput& real_input);

Outcome<std::uint64_t> takeover_invisible(Engine& engine, const RoadRequest& r) {
  if (auto closed = closed_during_call(engine, r.target)) return tl::unexpected(*closed);
  InputBaseline base = input_baseline(engine, r.observe);
  std::uint64_t change_seq_before = engine.ports.current_change_seq();
  engine.ports.keep_capture_active();
  std::optional<StepOutcome> failed;
  {
    wm::ScopedTransparency hidden{os::WindowHandle(r.target)};
    failed = take_over(engine, r.target, r.what, r.real_input);
  }
  if (failed) return tl::unexpected(*failed);
  if (r.observe) {
    settle_and_rescan(engine, change_seq_before, base.still_timeout);
  } else {
    mark_pending(engine, change_seq_before);
  }
  return base.seq_before;
}

}  // namespace

std::optional<StepOutcome> takeover_visible(Engine& engine, map::WindowHandle target, const std::string& what,
                                            const RealInput& real_input) {
  if (auto closed = closed_during_call(engine, target)) return closed;
  return take_over(engine, target, what, real_input);
}

namespace {

std::optional<StepOutcome> take_over(Engine& engine, map::WindowHandle target, const std::string& what,
                                     const RealInput& real_input) {
  notice(what, 0);
  map::WindowHandle fg_before = engine.ports.foreground_top_window();
  std::optional<os::Point> cursor = os::cursor_pos();
  bool was_behind = target != 0 && target != fg_before && engine.ports.is_window(target);
  std::optional<StepOutcome> result;
  bool run = true;
  // A blocked application that came up meanwhile is never pushed behind.
  if (auto allowed = inputs::check_input_allowed(); !allowed)
    return StepOutcome::failed(allowed.error().text());
  // A blocked application is never brought forward, nor an open menu, which would close.
  if (was_behind && !is_blocked_window(engine, target) && engine.ports.window_class(target) != "#32768") {
    wm::bring_to_front(os::WindowHandle(target));
    os::SteadyTime until = os::clock().now() + kComeForward;
    while (engine.ports.foreground_top_window() != target && os::clock().now() < until)
      os::clock().sleep_for(kPoll);
    if (engine.ports.foreground_top_window() != target) {
      std::string title = utf16_to_utf8(os::internal_window_text(os::WindowHandle(target), 512));
      result = StepOutcome::failed("NeedsFocus: " +
                                   i18n::tr("Окно не вышло на передний план: {title}", {{"title", title}}));
      run = false;
    }
  }
  if (run) result = real_input();
  os::clock().sleep_for(kAfterInput);
  if (was_behind && fg_before != 0 && engine.ports.is_window(fg_before) &&
      !is_blocked_window(engine, fg_before))
    wm::bring_to_front(os::WindowHandle(fg_before));
  if (cursor) (void)os::set_cursor_pos(*cursor);
  if (!result && target != 0) map::set_acted_window(engine, target);
  return result;
}

}  // namespace

Outcome<RoadDone> run_action(Engine& engine, RoadRequest r) {
  if (map::window_process_elevated(engine, r.target))
    return failure(
        "ToolError: cannot " + r.what +
        ": the window's program runs as administrator and Talvoro does not: Windows drops every click "
        "and key Talvoro sends it. Ask the user to do this step, or to switch on «Права "
        "администратора» in Talvoro's settings (Поведение) and try again");
  // Before anything is made transparent, focused or brought forward: a game's anti-cheat service
  // watches the foreground, and the user's stop holds for every road.
  if (auto allowed = inputs::check_input_allowed(); !allowed) return failure(allowed.error().text());
  if (auto own = inputs::check_not_own_window(os::WindowHandle(r.target)); !own)
    return failure(own.error().text());
  std::string why = r.why;

  if (r.background) {
    std::optional<MapStamp> stamp = current_map_stamp(engine);
    map::WindowHandle fg_start = r.observe ? engine.ports.foreground_top_window() : 0;
    InputBaseline base = input_baseline(engine, r.observe);
    std::uint64_t change_seq_before = engine.ports.current_change_seq();
    engine.ports.keep_capture_active();
    map::WindowHandle fg = engine.ports.foreground_top_window();
    StepOutcome outcome;
    if (r.target != 0 && fg != 0 && r.target != fg && engine.ports.is_window(r.target) &&
        !is_blocked_window(engine, r.target)) {
      outcome = run_behind(engine, r.target, fg, r.background);
    } else {
      outcome = r.background();
    }
    r.background = nullptr;
    switch (outcome.kind) {
      case StepOutcome::Kind::Done:
        if (r.observe) {
          settle_background(engine, r, fg_start, base.seq_before, change_seq_before, base.still_timeout);
        } else {
          mark_pending(engine, change_seq_before);
        }
        return RoadDone{base.seq_before, i18n::tr("(в фоне: {v1})", {{"v1", outcome.text}})};
      case StepOutcome::Kind::Failed:
        return tl::unexpected(outcome);
      case StepOutcome::Kind::NeedsFocus:
        why = outcome.text;
        break;
    }
    (void)stamp;
  }

  overlay::stop_cursor_wiggle();
  if (!r.window_named && r.target != 0 && closed_during_call(engine, r.target)) {
    r.target = wm::window_taking_keys(wm::foreground_top_window()).value;
    // Still closing as the system sees it: the keys go to whatever is in front.
    if (closed_during_call(engine, r.target)) r.target = 0;
  }
  if (!allow_takeover_enabled()) {
    notice(r.what, 1);
    return failure(
        "ToolError: cannot do this in the background (" + why +
        "); taking over the user's mouse and focus is switched off in talvoro settings. Ask the user to "
        "allow it or to do this step.");
  }

  if (r.bring_forward && r.allow_hidden && r.target != 0 &&
      r.target != engine.ports.foreground_top_window() && !is_blocked_window(engine, r.target)) {
    Outcome<std::uint64_t> seq = takeover_invisible(engine, r);
    if (!seq) return tl::unexpected(needs_focus_error(seq.error()));
    return RoadDone{*seq, i18n::tr("(фокус взят на миг, окно не показано: {why_fg})", {{"why_fg", why}})};
  }

  InputBaseline base = input_baseline(engine, r.observe);
  std::uint64_t change_seq_before = engine.ports.current_change_seq();
  engine.ports.keep_capture_active();
  std::optional<StepOutcome> failed;
  if (r.bring_forward) {
    failed = takeover_visible(engine, r.target, r.what, r.real_input);
  } else {
    notice(r.what, 0);
    failed = r.real_input();
  }
  if (failed) return tl::unexpected(needs_focus_error(*failed));
  if (r.observe) {
    settle_and_rescan(engine, change_seq_before, base.still_timeout);
  } else {
    mark_pending(engine, change_seq_before);
  }
  return RoadDone{base.seq_before, i18n::tr("(мышь/фокус взяты на миг: {why_fg})", {{"why_fg", why}})};
}

}  // namespace talvoro::act
