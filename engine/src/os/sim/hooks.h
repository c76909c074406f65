#pragma once
// The low-level hooks of the stand-in desktop: what the program installed, and the device events a
// test (or the feed file of a scene, os/sim/feed.h) hands to them. A fed event reaches the installed
// procedures newest first, on the feeding thread, until one swallows it; an event that gets through
// changes the asynchronous key state (and a mouse event moves the cursor).

#include <cstdint>

#include "os/hooks.h"

namespace talvoro::os::sim {

// A key going down or up; true when a hook swallowed it.
bool feed_key(std::uint32_t virtual_key, bool down, bool injected = false);
// A mouse event (hook_message::kMouseMove, kLButtonDown, kMouseWheel, …) at a screen point, with
// its mouse_data (a wheel's delta in the high word, the X button's number); true when swallowed.
bool feed_mouse(std::uint32_t message, Point pt, bool injected = false, std::uint32_t mouse_data = 0);

// How many hooks of a type (kWhKeyboardLl, kWhMouseLl) are installed now.
int installed_hook_count(std::int32_t type);

// The next `installs` hook installations fail, as a refused SetWindowsHookExW does.
void refuse_hooks(int installs);

// Every key and button up again.
void release_all_keys();

}  // namespace talvoro::os::sim
