#pragma once
// The one-line Russian description of a tool call that the pill shows while it runs and the
// activity record keeps, translated when the interface is English, and the naming of what a call
// points at.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "map/engine_state.h"

namespace talvoro::presence {

using Json = nlohmann::ordered_json;

// Describes the call over the process-wide screen map, or as without a map when the engine was
// never started.
std::string describe_tool_call(std::string_view tool, const Json& arguments);
std::string describe_tool_call(map::Engine* engine, std::string_view tool, const Json& arguments);

// One label per piece of `target` split at ",": "«name»" (else its role word, cut to 40
// characters; never its value) for an element of the map, else the trimmed piece. No map gives the
// pieces.
std::vector<std::string> target_labels(std::string_view target,
                                       const std::vector<map::LiveElement>* elements);

// A key whose value is a JSON string of at least one byte.
std::optional<std::string> string_argument(const Json& args, std::string_view key);
// The target's labels joined by ", "; else «first 40 characters of the query»; else the point
// "точка {x},{y}"; else empty.
std::string describe_target(map::Engine* engine, const Json& args);
// "prefix: target", or the prefix alone.
std::string describe_with_target(map::Engine* engine, std::string_view prefix, const Json& args);
// The target, else the query itself, else "элемент".
std::string describe_target_or_element(map::Engine* engine, const Json& args);

}  // namespace talvoro::presence
