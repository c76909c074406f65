#include "presence/call_description.h"

namespace talvoro::presence {

// The translated per-tool texts arrive with the indicators; until then the tool's own name.
std::string describe_tool_call(std::string_view tool, const nlohmann::ordered_json&) {
  return std::string(tool);
}

}  // namespace talvoro::presence
