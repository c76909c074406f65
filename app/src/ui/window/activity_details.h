#pragma once
// The Activity page's details: the text of the selected call and its display lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/activity_log.h"

namespace talvoro::ui {

inline constexpr std::size_t kDetailsLinesKept = 20'000;

// The call's header with its duration and token estimate, a blank line and the result the agent
// received; with no selection, the hint to choose a row.
std::string details_text(const std::optional<activity::ActivityRecord>& selected);

// The text cut at line breaks and then into pieces of as many characters as fit the width in the
// mono face at 12 px (10 at least); only its first 20,000 lines are used.
std::vector<std::string> details_lines(std::string_view text, float width);

}  // namespace talvoro::ui
