#include "map/freshness.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "map/scan.h"

namespace talvoro::map {

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using Seconds = duration<double>;

constexpr Seconds kQuietAgent{30.0};
constexpr auto kQuietPause = milliseconds(500);
constexpr auto kShortPause = milliseconds(30);
constexpr auto kChangeWait = milliseconds(500);
constexpr double kStillScreen = 0.06;
constexpr Seconds kMaxDelay{1.0};
constexpr double kBaseInterval = 0.15;
constexpr double kMaxInterval = 2.0;
constexpr auto kActedKeep = std::chrono::seconds(60);

double seconds_since(os::SteadyTime then) {
  double s = Seconds(os::clock().now() - then).count();
  return s < 0 ? 0.0 : s;
}

bool map_is_fresh_locked(Engine& engine) {
  const auto& info = engine.state.info;
  return info && info->change_seq == engine.ports.current_change_seq() &&
         info->fg == engine.ports.foreground_top_window();
}

}  // namespace

void refresh_map_if_stale(Engine& engine, bool scope_all, bool force, std::optional<bool> ocr) {
  bool due = scope_all || force;
  {
    // Set by the read that took a pending action; an autoscan never takes it.
    std::lock_guard lock(engine.context.pending_lock);
    due = std::exchange(engine.context.rescan_after_action, false) || due;
  }
  {
    std::lock_guard lock(engine.state_lock);
    const auto& info = engine.state.info;
    // A worker that did not answer or was busy may answer now; one that is gone will not.
    if (info && (info->ocr_missed || (info->uia_miss && *info->uia_miss != WalkFailure::Unavailable)))
      due = true;
    if (ocr == true && (!info || !info->ocr)) due = true;
    if (!due && map_is_fresh_locked(engine)) return;
  }
  scan_screen(engine, scope_all, ocr, false);
}

std::uint64_t agent_action_count(Engine& engine) {
  std::lock_guard lock(engine.context.lock);
  return engine.context.agent_calls;
}

std::optional<FreshFrameWait> note_agent_activity_now(Engine& engine) {
  {
    std::lock_guard lock(engine.context.lock);
    ++engine.context.agent_calls;
  }
  {
    std::lock_guard lock(engine.context.last_action_lock);
    engine.context.last_agent_action = os::clock().now();
  }
  bool was_dormant = engine.ports.exchange_dormant(false);
  engine.ports.keep_capture_active();
  if (!was_dormant) return std::nullopt;
  FreshFrameWait wait{engine.ports.frame_counter()};
  engine.ports.wake_capture();
  return wait;
}

void wait_for_fresh_frame(Engine& engine, FreshFrameWait wait) {
  os::SteadyTime until = os::clock().now() + milliseconds(250);
  while (engine.ports.frame_counter() == wait.frames_before && os::clock().now() < until)
    os::clock().sleep_for(milliseconds(5));
}

void note_agent_activity(Engine& engine) {
  if (auto wait = note_agent_activity_now(engine)) wait_for_fresh_frame(engine, *wait);
}

bool action_pending(Engine& engine) {
  std::lock_guard lock(engine.context.pending_lock);
  return engine.context.pending && engine.context.pending->at;
}

void refresh_map_for_focus(Engine& engine) {
  std::optional<std::uint64_t> unread;
  {
    std::lock_guard lock(engine.context.pending_lock);
    const auto& pending = engine.context.pending;
    if (pending && pending->at && engine.context.actions_carried_out != engine.context.focus_read_after)
      unread = engine.context.actions_carried_out;
  }
  refresh_map_if_stale(engine, false, unread.has_value(), std::nullopt);
  if (!unread) return;
  std::lock_guard lock(engine.context.pending_lock);
  engine.context.focus_read_after = *unread;
}

void wait_screen_settled(Engine& engine) {
  std::optional<PendingAction> pending;
  {
    std::lock_guard lock(engine.context.pending_lock);
    pending.swap(engine.context.pending);
    if (pending && pending->at) engine.context.rescan_after_action = true;
  }
  if (!pending || !pending->at) return;
  os::SteadyTime at = *pending->at;
  if (seconds_since(at) > 3.0) return;
  if (engine.ports.current_change_seq() == pending->change_seq) {
    double left = 1.0 - seconds_since(at);
    if (left > 0)
      engine.ports.wait_for_change(pending->change_seq,
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(left)));
  }
  double since = seconds_since(at);
  if (since < 0.4)
    os::clock().sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(0.4 - since)));
  engine.ports.wait_until_still(0.2, 1.5);
}

void set_acted_window(Engine& engine, WindowHandle window) {
  {
    std::lock_guard lock(engine.context.lock);
    engine.context.acted = window;
  }
  if (window == 0 || engine.ports.is_blocked_app(engine.ports.window_app_name(window))) return;
  std::lock_guard lock(engine.state_lock);
  os::SteadyTime until = os::clock().now() + kActedKeep;
  auto [it, added] = engine.state.kept_windows.try_emplace(window, until);
  if (!added) it->second = std::max(it->second, until);
}

void note_action_result(Engine& engine, bool carried_out, std::uint64_t change_seq_before) {
  std::lock_guard lock(engine.context.pending_lock);
  if (!carried_out) {
    engine.context.pending.reset();
    return;
  }
  ++engine.context.actions_carried_out;
  if (!engine.context.pending || !engine.context.pending->at) {
    engine.context.pending = PendingAction{os::clock().now(), change_seq_before};
  } else {
    engine.context.pending->at = os::clock().now();
  }
}

AutoscanState autoscan_start(Engine&) {
  return AutoscanState{os::clock().now() - std::chrono::seconds(10), 0};
}

AutoscanStep autoscan_round(Engine& engine, AutoscanState& state) {
  double interval = state.unchanged < 3
                        ? kBaseInterval
                        : std::min(kMaxInterval, static_cast<double>(state.unchanged) * kBaseInterval);
  os::SteadyTime last_action;
  {
    std::lock_guard lock(engine.context.last_action_lock);
    last_action = engine.context.last_agent_action;
  }
  if (seconds_since(last_action) > kQuietAgent.count()) {
    engine.ports.exchange_dormant(true);
    os::clock().sleep_for(kQuietPause);
    return AutoscanStep::Resting;
  }
  std::optional<std::uint64_t> map_change_seq;
  {
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info) map_change_seq = engine.state.info->change_seq;
  }
  if (map_change_seq) engine.ports.wait_for_change(*map_change_seq, kChangeWait);
  {
    std::lock_guard lock(engine.state_lock);
    if (map_is_fresh_locked(engine)) return AutoscanStep::Fresh;
  }
  if ((engine.ports.quiet_seconds() < kStillScreen && seconds_since(state.last_scan) < kMaxDelay.count()) ||
      seconds_since(state.last_scan) < interval) {
    os::clock().sleep_for(kShortPause);
    return AutoscanStep::Waiting;
  }
  state.last_scan = os::clock().now();
  std::uint64_t before;
  {
    std::lock_guard lock(engine.state_lock);
    before = engine.state.map.seq;
  }
  scan_screen(engine, false, false, true);
  engine.context.auto_scans_count.fetch_add(1);
  std::uint64_t after;
  {
    std::lock_guard lock(engine.state_lock);
    after = engine.state.map.seq;
  }
  state.unchanged = before == after ? state.unchanged + 1 : 0;
  return AutoscanStep::Scanned;
}

void autoscan_loop(Engine& engine) {
  AutoscanState state = autoscan_start(engine);
  for (;;) autoscan_round(engine, state);
}

}  // namespace talvoro::map
