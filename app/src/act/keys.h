#pragma once
// Key presses in a background window by posted messages, and the Escape pair that closes an open
// menu before typing or after a failed menu walk.

#include <cstdint>
#include <string_view>

#include "act/road.h"

namespace talvoro::act {

// Done when the keys were posted; NeedsFocus when only the real keyboard can do it; Failed for a
// combination that does not parse or input that was refused.
StepOutcome background_keys_attempt(Engine& engine, map::WindowHandle window, std::string_view keys,
                                    std::uint32_t repeat);

// One Escape, posted to the window when it takes posted keys, else with the real keyboard, through
// the action road (so the takeover setting applies).
Outcome<RoadDone> press_escape(Engine& engine, map::WindowHandle window, const std::string& why);

}  // namespace talvoro::act
