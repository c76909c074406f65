#pragma once
// What the agent is doing right now, for the window header, the panel and the tray heartbeat:
// a state word with a headline and a detail, the six display classes with their colours, and the
// short age labels of the activity rows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/activity_log.h"
#include "presence/presence.h"
#include "ui/loop/server_state.h"

namespace talvoro::ui {

struct AgentStatus {
  std::string headline;  // translated
  std::string detail;    // translated, may be empty
  // "noserver" (the MCP server does not run), "stop", "paused", "think", "busy", "done", "ask" or
  // "idle"
  std::string word;
};

// Six 0x00RRGGBB colours: background, text and accent, each light then dark.
struct StatusColors {
  std::uint32_t background_light = 0;
  std::uint32_t background_dark = 0;
  std::uint32_t text_light = 0;
  std::uint32_t text_dark = 0;
  std::uint32_t accent_light = 0;
  std::uint32_t accent_dark = 0;
  bool operator==(const StatusColors&) const = default;
};

// Reads the presence record only when it exists: asking never starts the pill.
AgentStatus agent_status();
// The same from the given record (none: no pill runs), the source of the newest activity record,
// asked only for the idle texts, and the state of the server.
AgentStatus agent_status_of(const presence::Presence* record,
                            const std::function<std::vector<activity::ActivityRecord>()>& newest,
                            const mcp::ServerState& server = {});

// The status while the server does not run, none while it runs or starts.
std::optional<AgentStatus> server_down_status(const mcp::ServerState& server);

// "ask", "think", "busy" and "stop" are their own class, "noserver" is "stop", "done" is "ok",
// anything else "idle".
std::string status_class(std::string_view word);
StatusColors status_colors(std::string_view display_class);

// "сейчас", "{s} с", "{v0} мин" or the local clock time of the event (seconds since 1970, UTC).
std::string time_ago_label(double event_time);

// Whole seconds from `event_time` to now: toward zero, NaN 0, saturating.
std::int64_t whole_seconds_since(double event_time);

}  // namespace talvoro::ui
