#pragma once
// Compact JSON text of a message, byte for byte what nlohmann's dump() writes with malformed UTF-8
// replaced, but with a string writer that copies plain runs whole: answers carry long texts
// (tool descriptions, screen maps) and their escaping is the hot part of every answer.

#include <string>

#include <nlohmann/json.hpp>

namespace talvoro::mcp {

// `skip_null_members`: members whose value is null are left out of objects, at every depth.
void append_compact_json(const nlohmann::ordered_json& value, std::string& out,
                         bool skip_null_members = false);
std::string compact_json(const nlohmann::ordered_json& value, bool skip_null_members = false);

// Whether the value's texts and nodes add up to at most `budget` bytes; looks at no more of the
// value than that, so it is cheap for any size.
bool json_smaller_than(const nlohmann::ordered_json& value, std::size_t budget);

}  // namespace talvoro::mcp
