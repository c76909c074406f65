#pragma once
// The MCP server handler of one session: server information, version negotiation, the method
// table, tools/list and tools/call with their hooks.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/blocking_pool.h"
#include "tools/router.h"

namespace talvoro::mcp {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kNewerProtocol = "2026-07-28";
inline constexpr std::string_view kNewestOlderProtocol = "2025-11-25";
inline constexpr std::string_view kMetaVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

bool is_supported_protocol_version(std::string_view version);
Json supported_protocol_versions();

// The server information; `protocol_version` replaces the built-in one when given.
Json server_info(std::optional<std::string> protocol_version = std::nullopt);

// The version an initialize answer carries for the version the client asked for.
std::string negotiated_protocol_version(const Json& requested);

// What the session kept of its initialize request.
struct SessionClient {
  std::optional<std::string> requested_version;  // as the client asked, if it was a text
  std::string client_name;                       // clientInfo.name, may be empty
};

// JSON-RPC framing.
Json jsonrpc_result(const Json& id, Json result);
Json jsonrpc_error(const Json& id, int code, std::string message, std::optional<Json> data = std::nullopt);

// Makes catalogues; every call builds a fresh one.
using RouterFactory = std::function<tools::ToolRouter()>;

// The per-session handler object. Holds one catalogue for tools/call.
class SessionHandler {
 public:
  SessionHandler(RouterFactory build, BlockingPool& pool);

  // Answers one request (an object with "method" and "id"). `reply` receives the JSON-RPC
  // response exactly once, on this thread or on a pool thread. `cancelled` is asked when a tool
  // call finishes: a cancelled call is neither answered nor recorded.
  void handle_mcp_request(const Json& request, const SessionClient& client, std::function<void(Json)> reply,
                          std::function<bool()> cancelled);

 private:
  void call_tool(const Json& id, const Json& params, const SessionClient& client,
                 std::function<void(Json)> reply, std::function<bool()> cancelled);

  RouterFactory build_;
  BlockingPool& pool_;
  std::shared_ptr<const tools::ToolRouter> router_;
};

}  // namespace talvoro::mcp
