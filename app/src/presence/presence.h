#pragma once
// The presence record: what the status pill shows of the agent's running calls. This part keeps
// the counts and the current call; the pill that draws them reads them under the same lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/clock.h"

namespace talvoro::presence {

// Given back to end_tool_call: what begin_tool_call counted.
enum class ActivityGuard : std::uint8_t { Counted = 0, CountedActing = 1, Nothing = 2 };

inline constexpr std::size_t kThinkGapsKept = 6;
inline constexpr std::chrono::seconds kThinkGapLimit{60};

// The agent took the mouse and focus for a moment (kind 0), or needs them but taking over is
// switched off (kind 1).
struct TakeoverNotice {
  std::string text;
  int kind = 0;
  os::SteadyTime at{};
};

struct PresenceRecord {
  std::uint32_t running_calls = 0;
  std::uint32_t actions_in_flight = 0;
  // Pauses between calls while no call ran, newest last.
  std::vector<std::chrono::nanoseconds> think_gaps;
  std::optional<os::SteadyTime> last_call_end;
  // The call the pill describes: its tool and arguments.
  std::string current_tool;
  nlohmann::ordered_json current_arguments = nlohmann::ordered_json::object();
  std::optional<std::string> ask_notice;
  std::optional<std::string> done_notice;
  std::optional<TakeoverNotice> takeover_notice;
};

// Set once the pill's presence record is live; until then calls are not counted.
bool presence_live();
void set_presence_live(bool live);

// Counts one running call (and one action in flight for the acting tools). Counts nothing while
// paused, while the record is not live, and for the tools that only talk to the user.
ActivityGuard begin_tool_call(std::string_view tool, const nlohmann::ordered_json& arguments);
void end_tool_call(ActivityGuard guard);

void note_takeover(std::string_view text, int kind);

// A copy taken under the lock.
PresenceRecord presence_snapshot();
// Empties the record (tests, and the pill when it starts afresh).
void reset_presence();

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
