#pragma once
// The MCP server handler of one session: server information, version negotiation, the method
// table, tools/list and tools/call with their hooks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/heavy_calls.h"
#include "pool/blocking_pool.h"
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

// The -32601 message for a method: its name, cut as every echo is.
std::string unknown_method_message(std::string_view method);

// What the session kept of its initialize request.
struct SessionClient {
  std::optional<std::string> negotiated_version;  // what the initialize answer carried
  std::string client_name;                        // clientInfo.name, may be empty
};

// JSON-RPC framing.
Json jsonrpc_result(const Json& id, Json result);
Json jsonrpc_error(const Json& id, int code, std::string message, std::optional<Json> data = std::nullopt);

// Makes the catalogue; the server calls it once.
using RouterFactory = std::function<tools::ToolRouter()>;

// The one catalogue every session shares, never changed once made, with the two forms of the
// tools/list result written out once: its bytes never change.
class Catalogue {
 public:
  explicit Catalogue(tools::ToolRouter router);
  const tools::ToolRouter& router() const { return router_; }
  // The compact text of the tools/list result; `newer` adds ttlMs and cacheScope.
  const std::string& listing(bool newer) const { return newer ? newer_listing_ : listing_; }

 private:
  tools::ToolRouter router_;
  std::string listing_;
  std::string newer_listing_;
};
using SharedCatalogue = std::shared_ptr<const Catalogue>;

// Receives the compact JSON text of one JSON-RPC response; an empty text ends the request without
// an answer (it was cancelled, or dropped unrun since its client had gone).
using Reply = std::function<void(std::string)>;

// The per-session handler object.
class SessionHandler {
 public:
  SessionHandler(SharedCatalogue catalogue, BlockingPool& pool, HeavyCalls& heavy);

  // Answers one request (an object with "method" and "id"). `reply` receives the response exactly
  // once, on this thread or on a pool thread. `cancelled` is asked when a tool call finishes: a
  // cancelled call is neither answered nor recorded. Tool calls run on the blocking pool, except
  // the inline part of a tool that has one, which runs here; heavy ones wait in the line of heavy
  // calls, and one whose client has gone by its turn (`client_gone`) is dropped unrun.
  void handle_mcp_request(Json request, const SessionClient& client, Reply reply,
                          std::function<bool()> cancelled, std::function<bool()> client_gone = {});

 private:
  void call_tool(const Json& id, Json params, const SessionClient& client, Reply reply,
                 std::function<bool()> cancelled, std::function<bool()> client_gone);

  SharedCatalogue catalogue_;
  BlockingPool& pool_;
  HeavyCalls& heavy_;
};

}  // namespace talvoro::mcp
