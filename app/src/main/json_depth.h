#pragma once
// A nesting guard run before a JSON text is parsed, so that hostile input cannot exhaust the
// stack of whoever later walks or writes the value.

#include <cstddef>
#include <string_view>

namespace talvoro::mcp {

// False when arrays and objects nest deeper than `limit` levels (strings are skipped).
bool json_nesting_within(std::string_view text, std::size_t limit);

}  // namespace talvoro::mcp
