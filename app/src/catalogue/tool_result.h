#pragma once
// The result of one tool call as the agent receives it.

#include <nlohmann/json.hpp>

namespace talvoro::tools {

// A tool result: its content items ({"type":"text",…}, {"type":"image",…}) and the isError flag.
struct ToolResult {
  nlohmann::ordered_json content = nlohmann::ordered_json::array();
  bool is_error = false;
};

}  // namespace talvoro::tools
