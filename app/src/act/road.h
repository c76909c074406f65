#pragma once
// The common road of every action that touches another application's window: the administrator
// refusal, an optional background attempt (with the window made transparent while it runs when it
// is not in front), the takeover of the real mouse and keyboard only where the user allows it, and
// the settle and rescan afterwards.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "targets/target.h"

namespace talvoro::act {

// Done: done without real input (its text goes into the note); Failed: the action fails;
// NeedsFocus: its reason replaces `why` and the takeover follows.
using BackgroundAttempt = std::function<StepOutcome()>;
// None on success, else a NeedsFocus or Failed failure.
using RealInput = std::function<std::optional<StepOutcome>()>;

struct RoadDone {
  std::uint64_t seq_before = 0;  // the map's seq just before the input
  std::string note;              // which road was taken, for the user
};

struct RoadRequest {
  bool observe = true;
  BackgroundAttempt background;  // may be empty
  RealInput real_input;
  map::WindowHandle target = 0;  // the target's top-level window; 0 for none
  std::string what;              // translated, shown in notices and the administrator refusal
  std::string why;               // why real input is needed
  bool bring_forward = true;     // the real input needs the target in front
  bool allow_hidden = false;     // a target behind may be taken over invisibly
  // False when the target was picked as the window taking keys, not named by the agent: when it
  // closed meanwhile (the dialog the last keys confirmed), the keys go where keys go now.
  bool window_named = true;
};

// Each closure runs at most once. Never answers NeedsFocus itself: it becomes "NeedsFocus: …".
Outcome<RoadDone> run_action(Engine& engine, RoadRequest request);

// Brings the target forward, runs the input, gives the foreground and the cursor back.
std::optional<StepOutcome> takeover_visible(Engine& engine, map::WindowHandle target, const std::string& what,
                                            const RealInput& real_input);

}  // namespace talvoro::act
