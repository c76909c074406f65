#pragma once
// Whether the bridge may start a headless copy of the program, and what it says when the window
// application of this data folder runs but its server does not answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::bridge {

// The argument of the headless server the bridge starts detached: a start with no arguments and
// neither a console nor standard handles is the window application, as Explorer starts it.
inline constexpr std::string_view kHeadlessMarker = "--headless";

// Not while the window application runs (it serves in a moment, or its window says why not), nor
// while it takes the port over from a headless copy: the copy would serve beside the window, with
// its own pause and its own guard.
bool may_start_headless_copy(std::uint16_t port);

// The reason the window shows, for the bridge's standard error, when the window application runs
// but did not serve within the bridge's wait; none when no window application runs.
std::optional<std::string> window_app_without_server(std::uint16_t port);

}  // namespace talvoro::bridge
