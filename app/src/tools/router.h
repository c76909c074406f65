#pragma once
// The seam between the MCP server and the tools: the catalogue of tools with their definitions
// and call handlers. The server lists the definitions and runs a handler for each tools/call.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "catalogue/tool_result.h"

namespace talvoro::tools {

// The MCP tool definition that tools/list sends.
struct Tool {
  std::string name;
  std::string description;
  nlohmann::ordered_json input_schema;  // the JSON Schema of the tool's argument record
};

// A JSON-RPC error that a call ends with instead of a tool result (-32602, -32603).
struct JsonRpcError {
  int code = 0;
  std::string message;
};

using CallOutcome = std::variant<ToolResult, JsonRpcError>;

// What the server knows of the request that carries the call.
struct CallContext {
  std::string client_name;  // clientInfo.name of the session's initialize, may be empty
};

// Runs one call. May block (scans, actions, waits): the server calls it on its blocking pool,
// never on an I/O thread. `arguments` is an object; an absent one is passed as {}. Its members must
// be in the order the request gave them (parse with catalogue/json_input.h's parse_json): the readers
// report the first bad value in that order.
using ToolCallHandler =
    std::function<CallOutcome(const nlohmann::ordered_json& arguments, const CallContext& context)>;

// The first part of a call for a tool that answers without blocking: the server runs it on the
// I/O thread that read the request, so it must never wait. It gives the outcome, or the rest of
// the work for the blocking pool.
using PoolWork = std::function<CallOutcome()>;
using InlineStep = std::variant<CallOutcome, PoolWork>;
using InlineHandler =
    std::function<InlineStep(const nlohmann::ordered_json& arguments, const CallContext& context)>;

// Whether a call with these arguments (an object, not yet read by the tool's reader) holds
// pictures while it runs: such calls wait in the server's line of heavy calls.
using HeavyTest = std::function<bool(const nlohmann::ordered_json& arguments)>;

struct ToolEntry {
  Tool tool;
  ToolCallHandler handler;      // the whole call, on the blocking pool
  InlineHandler inline_part{};  // when set, used instead of `handler` for calls with small arguments
  HeavyTest heavy{};            // none: never heavy
};

// Tool name (exact bytes) to its entry; std::map keeps tools/list in byte order of names.
using ToolRouter = std::map<std::string, ToolEntry, std::less<>>;

// A new catalogue of all tools; every build yields the same definitions and never fails.
ToolRouter build_tool_router();

// The definition of one tool from a fresh catalogue; none for a name that is not a tool's exact
// bytes.
std::optional<Tool> find_tool(std::string_view name);

// The tools/list array: {"name","description","inputSchema"} per tool, in byte order of names.
nlohmann::ordered_json tool_listing(const ToolRouter& router);

}  // namespace talvoro::tools
