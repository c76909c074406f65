#pragma once
// Where the keys of a window go as far as the agent's own actions tell: the element its last click
// or typing target focused there, kept in the journal.

#include <optional>

#include "journal/journal.h"

namespace talvoro::journal {

// The element took the focus of its window by the agent's action.
void note_agent_focus(const map::LiveElement& element);
// The focus of the window moved where the agent cannot tell (a click by coordinates, a Tab).
void forget_agent_focus(map::WindowHandle window);
std::optional<AgentFocus> agent_focus(map::WindowHandle window);

}  // namespace talvoro::journal
