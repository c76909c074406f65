#pragma once
// The slot of the cursor wiggle that follows a highlight ("attention"), so that real input never
// races a wiggle still moving the mouse.

#include <thread>

namespace talvoro::overlay {

// Puts the new wiggle thread into the slot; a thread still in the slot is waited for first.
void register_cursor_wiggle(std::thread wiggle);

// Waits until a registered wiggle has ended. Called on the wiggle thread itself it only lets go of
// the handle. Returns at once when no wiggle is registered.
void stop_cursor_wiggle();

}  // namespace talvoro::overlay
