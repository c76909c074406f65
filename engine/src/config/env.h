#pragma once
// Environment switches read as numbers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvoro {

// A signed decimal integer: white space trimmed at both ends, one optional "+" or "-", then
// digits only, within 64 bits; none for anything else (empty, a lone sign, overflow).
std::optional<std::int64_t> parse_env_integer(std::string_view text);

// parse_env_integer of the variable's value; none when it is missing or not valid Unicode.
std::optional<std::int64_t> read_env_integer(std::string_view name);

}  // namespace talvoro
