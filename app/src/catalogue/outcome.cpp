#include "catalogue/outcome.h"

#include <fmt/format.h>

#include "inputs/input_guard.h"

namespace talvoro::tools {

nlohmann::ordered_json text_item(std::string_view text) {
  nlohmann::ordered_json item;
  item["type"] = "text";
  item["text"] = std::string(text);
  return item;
}

ToolResult tool_error_result(std::string_view tool, std::string_view kind, std::string_view message) {
  ToolResult result;
  result.content.push_back(text_item(fmt::format("Error executing tool {}: {}: {}", tool, kind, message)));
  result.is_error = true;
  return result;
}

ToolResult outcome_to_result(std::string_view tool, const StepOutcome& outcome) {
  switch (outcome.kind) {
    case StepOutcome::Kind::Done: {
      ToolResult result;
      result.content.push_back(text_item(outcome.text));
      return result;
    }
    case StepOutcome::Kind::NeedsFocus:
      return tool_error_result(tool, "NeedsFocus", outcome.text);
    case StepOutcome::Kind::Failed:
      break;
  }
  std::string_view text = outcome.text;
  std::size_t sep = text.find(": ");
  if (sep == std::string_view::npos) return tool_error_result(tool, "RuntimeError", text);
  return tool_error_result(tool, text.substr(0, sep), text.substr(sep + 2));
}

StepOutcome pause_refusal() {
  return StepOutcome::failed("PermissionError: " + inputs::paused_text());
}

StepOutcome lookup_error(std::string message) {
  return StepOutcome::failed("LookupError: " + std::move(message));
}

StepOutcome blocked_application_error() {
  return StepOutcome::failed("PermissionError: blocked application");
}

}  // namespace talvoro::tools
