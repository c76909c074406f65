#include "presence/presence.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "config/switches.h"

namespace talvoro::presence {
namespace {

std::atomic<bool>& live_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

struct Presence {
  std::mutex mutex;
  PresenceRecord record;
};

Presence& presence() {
  static Presence& p = *new Presence;
  return p;
}

bool counts_nothing(std::string_view tool) {
  return tool == "status" || tool == "notify_user" || tool == "show_answer" || tool == "clear_highlight";
}

bool is_acting(std::string_view tool) {
  static constexpr std::array<std::string_view, 10> kActing = {
      "drag",      "click",      "press",     "scroll",          "type_text",
      "highlight", "move_mouse", "ui_action", "activate_window", "open"};
  return std::find(kActing.begin(), kActing.end(), tool) != kActing.end();
}

}  // namespace

bool presence_live() {
  return live_flag().load();
}
void set_presence_live(bool live) {
  live_flag().store(live);
}

ActivityGuard begin_tool_call(std::string_view tool, const nlohmann::ordered_json& arguments) {
  if (is_paused() || !presence_live() || counts_nothing(tool)) return ActivityGuard::Nothing;
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  PresenceRecord& r = p.record;
  os::SteadyTime now = os::clock().now();
  if (r.running_calls == 0 && r.last_call_end) {
    auto gap = now - *r.last_call_end;
    if (gap < kThinkGapLimit) {
      r.think_gaps.push_back(gap);
      if (r.think_gaps.size() > kThinkGapsKept) r.think_gaps.erase(r.think_gaps.begin());
    }
  }
  ++r.running_calls;
  r.current_tool = std::string(tool);
  r.current_arguments = arguments;
  r.ask_notice.reset();
  r.done_notice.reset();
  if (is_acting(tool)) {
    ++r.actions_in_flight;
    return ActivityGuard::CountedActing;
  }
  return ActivityGuard::Counted;
}

void note_takeover(std::string_view text, int kind) {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  p.record.takeover_notice = TakeoverNotice{std::string(text), kind, os::clock().now()};
}

void end_tool_call(ActivityGuard guard) {
  if (guard == ActivityGuard::Nothing) return;
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  PresenceRecord& r = p.record;
  if (guard == ActivityGuard::CountedActing && r.actions_in_flight > 0) --r.actions_in_flight;
  if (r.running_calls > 0) --r.running_calls;
  r.last_call_end = os::clock().now();
}

PresenceRecord presence_snapshot() {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  return p.record;
}

void reset_presence() {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  p.record = PresenceRecord{};
}

}  // namespace talvoro::presence
