#pragma once
// Device input from outside the process, for end-to-end tests of the program on the stand-in
// desktop: a scene's "feed" names a file, and every line appended to it is one JSON event handed
// to the installed low-level hooks (os/sim/hooks.h):
//   {"key": 27, "down": true}                    a key by its virtual-key code
//   {"mouse": "move", "x": 900, "y": 980}        also "left_down", "left_up", "right_down",
//                                                "right_up", "middle_down", "middle_up",
//                                                "x_down", "x_up" (with "button": 1 or 2)
//   {"mouse": "wheel", "x": 900, "y": 980, "delta": -120}   also "hwheel"
// Either may carry "injected": true. Lines that are not such events are skipped.

#include <string>
#include <string_view>

namespace talvoro::os::sim {

// Hands one line's event to the hooks; false when the line is no event.
bool feed_line(std::string_view line);

// Starts the "sim-feed" thread that follows the file (at most one per process).
void start_feed(const std::string& path);

}  // namespace talvoro::os::sim
