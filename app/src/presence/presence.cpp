#include "presence/presence.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "config/presence_switch.h"
#include "config/setting_values.h"
#include "config/switches.h"
#include "presence/call_description.h"
#include "presence/pill_thread.h"
#include "wm/window_info.h"

namespace talvoro::presence {

namespace {

bool counts_nothing(std::string_view tool) {
  return tool == "status" || tool == "notify_user" || tool == "show_answer" || tool == "clear_highlight";
}

constexpr double kTurnGap = 15.0;
constexpr double kThinkGapLimit = 60.0;

}  // namespace

bool is_acting_tool(std::string_view tool) {
  static constexpr std::array<std::string_view, 10> kActing = {
      "drag",      "click",      "press",     "scroll",          "type_text",
      "highlight", "move_mouse", "ui_action", "activate_window", "open"};
  return std::find(kActing.begin(), kActing.end(), tool) != kActing.end();
}

double seconds_since(os::SteadyTime since, os::SteadyTime now) {
  if (now <= since) return 0.0;
  return std::chrono::duration<double>(now - since).count();
}

ActivityGuard Presence::count_call(std::string_view tool, std::string description,
                                   os::WindowHandle foreground) {
  const bool acting = is_acting_tool(tool);
  {
    std::lock_guard lock(mutex_);
    PresenceState& s = state_;
    const os::SteadyTime now = os::clock().now();
    if (s.active_calls == 0) {
      std::optional<double> gap;
      if (s.last_call_end) gap = seconds_since(*s.last_call_end, now);
      if (s.ask_notice || s.done_notice || !gap || *gap > kTurnGap) s.turn_window = foreground;
      if (gap && *gap < kThinkGapLimit) {
        s.think_gaps.push_back(*gap);
        if (s.think_gaps.size() > kThinkGapsKept)
          s.think_gaps.erase(s.think_gaps.begin(), s.think_gaps.end() - kThinkGapsKept);
      }
    }
    ++s.active_calls;
    s.call_description = std::move(description);
    s.ask_notice.reset();
    s.done_notice.reset();
    if (s.voice_state && s.voice_state->word == "sent") s.voice_state.reset();
  }
  if (!acting) return ActivityGuard::Counted;
  adjust_actions_in_flight(true);
  return ActivityGuard::Acting;
}

void Presence::end_tool_call(ActivityGuard guard) {
  if (guard == ActivityGuard::Untracked) return;
  if (guard == ActivityGuard::Acting) adjust_actions_in_flight(false);
  std::lock_guard lock(mutex_);
  if (state_.active_calls > 0) --state_.active_calls;
  state_.last_call_end = os::clock().now();
}

void Presence::adjust_actions_in_flight(bool up) {
  std::lock_guard lock(mutex_);
  state_.actions_in_flight += up ? 1 : -1;
}

void Presence::clear_stopped() {
  std::lock_guard lock(mutex_);
  state_.stopped = false;
}

void Presence::mark_stopped() {
  std::lock_guard lock(mutex_);
  state_.active_calls = 0;
  state_.stopped = true;
  state_.last_call_end = os::clock().now();
}

void Presence::note_takeover(std::string_view text, std::uint8_t kind) {
  std::lock_guard lock(mutex_);
  state_.takeover_notice = TakeoverNotice{std::string(text), os::clock().now(), kind};
}

void Presence::set_voice_state(std::string_view word, std::string_view text) {
  if (!live_) return;
  std::lock_guard lock(mutex_);
  if (word == "idle") {
    state_.voice_state.reset();
    return;
  }
  state_.voice_state = VoiceState{std::string(word), std::string(text), os::clock().now()};
  if (word == "sent") {
    state_.ask_notice.reset();
    state_.done_notice.reset();
  }
}

void Presence::note_user_notice(bool asking, std::string_view text) {
  std::lock_guard lock(mutex_);
  PresenceState& s = state_;
  if (s.voice_state && s.voice_state->word == "sent") s.voice_state.reset();
  s.hover_armed = false;
  Notice notice{std::string(text), os::clock().now()};
  if (asking) {
    s.ask_notice = std::move(notice);
    s.done_notice.reset();
  } else {
    s.done_notice = std::move(notice);
    s.ask_notice.reset();
  }
  s.last_call_end.reset();
}

PresenceSnapshot Presence::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_of(state_, os::clock().now());
}

namespace {

std::atomic<Presence*> created_record{nullptr};

}  // namespace

Presence& presence_record() {
  static Presence& record = *[] {
    // Only the stored value false keeps the pill off: a missing file or key, or another type, is on.
    const bool live = setting_bool(load_settings(), "indicator", true);
    auto* p = new Presence(live);
    if (live) {
      set_stop_resumer([] { resume_after_stop(); });
      // The thread waits for the record to be published: its first use of presence_record()
      // blocks until this initialisation ends.
      start_presence_thread();
    }
    return p;
  }();
  created_record.store(&record, std::memory_order_release);
  return record;
}

Presence* presence_if_created() {
  return created_record.load(std::memory_order_acquire);
}

bool presence_live() {
  return presence_record().live();
}

ActivityGuard begin_tool_call(std::string_view tool, const nlohmann::ordered_json& arguments) {
  if (is_paused() || counts_nothing(tool)) return ActivityGuard::Untracked;
  return begin_tool_call(presence_record(), tool, arguments);
}

ActivityGuard begin_tool_call(Presence& p, std::string_view tool, const nlohmann::ordered_json& arguments) {
  if (is_paused() || counts_nothing(tool) || !p.live()) return ActivityGuard::Untracked;
  // Describing takes the screen map's lock and the window in front is read from the system: both
  // before the presence lock.
  std::string description = describe_tool_call(tool, arguments);
  return p.count_call(tool, std::move(description), wm::foreground_top_window());
}

void end_tool_call(ActivityGuard guard) {
  if (guard == ActivityGuard::Untracked) return;
  presence_record().end_tool_call(guard);
}

PresenceSnapshot presence_snapshot() {
  return presence_record().snapshot();
}

void resume_after_stop() {
  resume_after_stop(presence_record());
}

void resume_after_stop(Presence& presence) {
  set_emergency_stop(false);
  set_pause_flag(false);
  presence.clear_stopped();
}

void note_takeover(std::string_view text, std::uint8_t kind) {
  Presence& p = presence_record();
  if (p.live()) p.note_takeover(text, kind);
}

void set_voice_state(std::string_view word, std::string_view text) {
  presence_record().set_voice_state(word, text);
}

void note_user_notice(bool asking, std::string_view text) {
  Presence& p = presence_record();
  if (p.live()) p.note_user_notice(asking, text);
}

}  // namespace talvoro::presence
