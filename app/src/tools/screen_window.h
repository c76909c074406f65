#pragma once
// The texts of a `screen(window=…)` lookup: the not-found error and the note that names the other
// windows of the same name.

#include <string>
#include <string_view>
#include <vector>

#include "map/records.h"

namespace talvoro::tools {

inline constexpr std::size_t kSameNameWindowsNamed = 5;
inline constexpr std::size_t kSameNameTitleChars = 40;

// "window 'NAME' not found": the name as a quoted literal, then every double quote made single.
std::string window_not_found_text(std::string_view name);

// The note after a map read from the first of several matches; empty for a single match.
std::string same_name_note(const std::vector<map::ListedWindow>& matches);

}  // namespace talvoro::tools
