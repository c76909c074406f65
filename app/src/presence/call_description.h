#pragma once
// The user-facing one-line description of a tool call for the activity record.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace talvoro::presence {

std::string describe_tool_call(std::string_view tool, const nlohmann::ordered_json& arguments);

}  // namespace talvoro::presence
