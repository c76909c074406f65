#pragma once
// A nesting guard run before a JSON text is parsed, so that hostile input cannot exhaust the
// stack of whoever later walks or writes the value.

#include <cstddef>
#include <optional>
#include <string_view>

namespace talvoro::mcp {

// The offset of the first "[" or "{" that opens a level deeper than `limit` (strings are
// skipped); none when the text never nests that deep.
std::optional<std::size_t> json_too_deep_at(std::string_view text, std::size_t limit);

// False when arrays and objects nest deeper than `limit` levels.
bool json_nesting_within(std::string_view text, std::size_t limit);

}  // namespace talvoro::mcp
