#pragma once
// The presence record: what the agent is doing right now, for the user. Tool calls count
// themselves in it, notices and the voice state wait in it, and the emergency stop marks it; the
// status pill and the window header show its snapshot. One process-wide record behind one lock,
// created on first use; creating it starts the pill unless the `indicator` setting is false.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/clock.h"
#include "os/windows.h"

namespace talvoro::presence {

// Given back to end_tool_call: what begin_tool_call counted.
enum class ActivityGuard : std::uint8_t {
  Counted = 0,    // in active_calls
  Acting = 1,     // also in actions_in_flight
  Untracked = 2,  // nothing counted
};

struct Notice {
  std::string text;
  os::SteadyTime at;
};

// An action took the real mouse and focus for a moment (kind 0), or needed them while taking
// over is switched off (kind 1).
struct TakeoverNotice {
  std::string text;
  os::SteadyTime at;
  std::uint8_t kind = 0;
};

// "listen", "transcribe", "sent" or "error", with the text to show.
struct VoiceState {
  std::string word;
  std::string text;
  os::SteadyTime at;
};

struct PresenceState {
  std::string call_description;       // of the newest counted call; never cleared
  std::vector<double> think_gaps;     // seconds between calls, newest last, at most 6
  std::optional<Notice> ask_notice;   // a question of notify_user
  std::optional<Notice> done_notice;  // a result line of notify_user
  std::optional<TakeoverNotice> takeover_notice;
  std::optional<VoiceState> voice_state;
  std::optional<os::SteadyTime> last_call_end;  // the start of the agent's thinking time
  std::optional<os::SteadyTime> hover_since;    // the pointer rests on the pill
  std::optional<os::SteadyTime> chat_since;     // the user has the AI chat in front
  os::WindowHandle turn_window;                 // in front when the turn of calls began
  os::WindowHandle chat_window;                 // the last AI chat window seen in front
  std::uint32_t active_calls = 0;
  // Of those, the calls acting on the screen. Signed without a floor: each rise is paired with
  // one fall, so it never wraps.
  std::int32_t actions_in_flight = 0;
  bool stopped = false;      // Ctrl+Esc, not yet resumed
  bool hover_armed = false;  // the pointer was off the pill since the notice appeared
};

// What the pill and the status header show.
struct PresenceSnapshot {
  std::string caption;  // translated
  std::string word;     // "think", "busy", "ask", "done", "stop", "listen", "transcribe", "error" or ""
  bool visible = false;
  std::string detail;
  bool operator==(const PresenceSnapshot&) const = default;
};

inline constexpr std::size_t kThinkGapsKept = 6;

// The thinking window in seconds for the gaps: 30 without gaps, else 1.5 times the largest plus
// 1, kept within 30..60.
double thinking_window(const std::vector<double>& gaps);

// The snapshot rules for one reading of the clock.
PresenceSnapshot snapshot_of(const PresenceState& state, os::SteadyTime now);

// Seconds from `since` to `now`, never negative.
double seconds_since(os::SteadyTime since, os::SteadyTime now);

// True for the ten tools that act on the screen; false for the rest.
bool is_acting_tool(std::string_view tool);

// The record with its lock. The process-wide one is presence_record(); tests make their own.
class Presence {
 public:
  explicit Presence(bool live) : live_(live) {}
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  // True when the status pill runs; fixed at creation.
  bool live() const { return live_; }

  // Counts a call that is known to count (not paused, not exempt, live) with its description and
  // the window in front.
  ActivityGuard count_call(std::string_view tool, std::string description, os::WindowHandle foreground);
  void end_tool_call(ActivityGuard guard);
  void adjust_actions_in_flight(bool up);
  // Only `stopped`; the two process-wide flags are the caller's.
  void clear_stopped();
  // The emergency stop's part: stopped, no calls, the thinking time starts now.
  void mark_stopped();
  void note_takeover(std::string_view text, std::uint8_t kind);
  void set_voice_state(std::string_view word, std::string_view text);
  // notify_user: a question or a result for the user.
  void note_user_notice(bool asking, std::string_view text);

  PresenceSnapshot snapshot() const;

  // Runs f on the state under the lock; f must be short and take no other lock of this program.
  template <typename F>
  auto with_state(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }
  template <typename F>
  auto with_state(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(state_);
  }

 private:
  const bool live_;
  mutable std::mutex mutex_;
  PresenceState state_;
};

// The process-wide record, created on first use by exactly one caller while the others wait.
Presence& presence_record();
// presence_record().live(), creating the record.
bool presence_live();
// The record once something has created it; none before. Readers that must not start the pill
// (the window's status, the render modes) look through this.
Presence* presence_if_created();

// Counted calls: untracked while paused, for `status`, `notify_user`, `show_answer` and
// `clear_highlight`, and while the pill does not run; otherwise the call is described and
// counted (acting for the ten screen actions).
ActivityGuard begin_tool_call(std::string_view tool, const nlohmann::ordered_json& arguments);
ActivityGuard begin_tool_call(Presence& presence, std::string_view tool,
                              const nlohmann::ordered_json& arguments);
void end_tool_call(ActivityGuard guard);
PresenceSnapshot presence_snapshot();
// Clears the emergency-stop and pause flags, then `stopped`.
void resume_after_stop();
void resume_after_stop(Presence& presence);
// Each does nothing while the pill does not run.
void note_takeover(std::string_view text, std::uint8_t kind);
void set_voice_state(std::string_view word, std::string_view text);
void note_user_notice(bool asking, std::string_view text);

// Releases the guard however the scope is left.
class ScopedToolCall {
 public:
  ScopedToolCall(std::string_view tool, const nlohmann::ordered_json& arguments)
      : guard_(begin_tool_call(tool, arguments)) {}
  ~ScopedToolCall() { end_tool_call(guard_); }
  ScopedToolCall(const ScopedToolCall&) = delete;
  ScopedToolCall& operator=(const ScopedToolCall&) = delete;

 private:
  ActivityGuard guard_;
};

}  // namespace talvoro::presence
