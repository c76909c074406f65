#pragma once
// The `highlight` action: the agent points something out to the user. Element ids, a text query,
// a region or a point become screen rectangles; the overlay thread frames each of them, and the
// mouse may go to the first one and wiggle there on a short-lived "attention" thread.

#include <cstdint>

#include "catalogue/args_highlight.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::overlay {

// Runs on the caller's thread; Done with the line for the agent, or a failure. Nothing is shown
// when it refuses before the frames are up.
tools::StepOutcome show_highlight(map::Engine& engine, const tools::HighlightArgs& args);

// The body of the "attention" thread: the cursor to the point, a shrinking figure of eight of
// amplitude `a` in 24 steps (ended early by an emergency stop), back on the point, and the frames
// armed from there.
void cursor_wiggle(std::int32_t x, std::int32_t y, std::int32_t a);

}  // namespace talvoro::overlay
