#pragma once
// The user-visible top-level windows with their ids, the one-line window description, and the
// lookup of a window by the name the agent gives.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "map/engine_state.h"
#include "os/wall_time.h"

namespace talvoro::map {

// The note of a window of this program's own process.
inline constexpr const char* kOwnWindowNote = "[Talvoro's own window: only the user acts in it]";

// Takes the scan-context lock for the whole listing; the caller must not hold it.
std::vector<ListedWindow> list_top_windows(Engine& engine);

std::string format_window_line(const ListedWindow& window);

// The lines of the windows in neither set, at most `limit`.
std::vector<std::string> skip_listed_windows(const std::vector<ListedWindow>& windows,
                                             const std::unordered_set<WindowHandle>& shown,
                                             const std::unordered_set<WindowHandle>& read, std::size_t limit);

// The score of one window for a trimmed, lower-cased name (lower is better); none when it does
// not match.
std::optional<double> window_match_score(std::string_view q, std::string_view title, std::string_view exe,
                                         bool minimized);

// The best matches, the acted window first, then the foreground window, then z-order.
std::vector<ListedWindow> find_windows_by_name(Engine& engine, std::string_view name);

// "HH:MM:SS" of a moment in seconds since 1970, in the local time of the zone.
std::string local_clock_text(double seconds, const os::TimeZoneInformation& zone);

}  // namespace talvoro::map
