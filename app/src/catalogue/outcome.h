#pragma once
// What one piece of tool work gives back, and its shaping into the tool result the agent sees.

#include <string>
#include <string_view>

#include "base/step_outcome.h"
#include "catalogue/tool_result.h"

namespace talvoro::tools {

using talvoro::StepOutcome;

// "Error executing tool TOOL: KIND: MESSAGE" with isError true.
ToolResult tool_error_result(std::string_view tool, std::string_view kind, std::string_view message);

// A failure text is split at its first ": " into kind and message; without one the kind is
// RuntimeError and the whole text is the message.
ToolResult outcome_to_result(std::string_view tool, const StepOutcome& outcome);

StepOutcome pause_refusal();
StepOutcome lookup_error(std::string message);
StepOutcome blocked_application_error();

// One text item.
nlohmann::ordered_json text_item(std::string_view text);

}  // namespace talvoro::tools
