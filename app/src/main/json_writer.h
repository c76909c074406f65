#pragma once
// Compact JSON text of a message, byte for byte what nlohmann's dump() writes with malformed UTF-8
// replaced, but with a string writer that copies plain runs whole: answers carry long texts
// (tool descriptions, screen maps) and their escaping is the hot part of every answer.

#include <string>

#include <nlohmann/json.hpp>

namespace talvoro::mcp {

void append_compact_json(const nlohmann::ordered_json& value, std::string& out);
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace talvoro::mcp
