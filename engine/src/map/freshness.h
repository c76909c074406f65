#pragma once
// Keeping the map fresh: the "autoscan" thread while the agent is active, the staleness check
// before every read, and what the agent's calls and actions tell them.

#include <cstdint>
#include <optional>

#include "map/engine_state.h"

namespace talvoro::map {

// Rescans when the screen or the foreground window changed since the map, or when asked to.
void refresh_map_if_stale(Engine& engine, bool scope_all, bool force, std::optional<bool> ocr);

// At the start of every tool call: counts the call, wakes a dormant capture and, when it was
// dormant, waits up to 250 ms for its first pass. For the blocking pool.
void note_agent_activity(Engine& engine);

// The waiting part of note_agent_activity, left for later: the capture's pass count at its wake.
struct FreshFrameWait {
  std::uint64_t frames_before = 0;
};
// The part of note_agent_activity that never blocks, for callers on an I/O thread; what remains to
// wait for when the capture was dormant.
std::optional<FreshFrameWait> note_agent_activity_now(Engine& engine);
// Waits up to 250 ms, from now, for the woken capture's first pass.
void wait_for_fresh_frame(Engine& engine, FreshFrameWait wait);

// The agent actions noted since the process started.
std::uint64_t agent_action_count(Engine& engine);

// Lets the screen react to the last action before it is read, and makes the read's refresh rescan
// when an action that did not observe was pending.
void wait_screen_settled(Engine& engine);

// An action that did not observe is pending: the map may not show what it changed.
bool action_pending(Engine& engine);

// Brings the map up to date for a question about where the focus is: an action that did not
// observe may have moved it since the map was read, so the map is read again once after such an
// action, however many callers ask before the next one.
void refresh_map_for_focus(Engine& engine);

// The window the agent acts in; it stays in the map for 60 s.
void set_acted_window(Engine& engine, WindowHandle window);

// After an action: `carried_out` records it as pending (keeping the change counter from before the
// first action of a run), otherwise the pending record is cleared.
void note_action_result(Engine& engine, bool carried_out, std::uint64_t change_seq_before);

// The autoscan's schedule between scans.
struct AutoscanState {
  os::SteadyTime last_scan{};
  std::uint32_t unchanged = 0;
};

AutoscanState autoscan_start(Engine& engine);
enum class AutoscanStep { Resting, Fresh, Waiting, Scanned };

// One round of the schedule: rests while the agent is quiet, waits for a change, or scans once.
AutoscanStep autoscan_round(Engine& engine, AutoscanState& state);
// The body of the "autoscan" thread; never returns.
[[noreturn]] void autoscan_loop(Engine& engine);

}  // namespace talvoro::map
