#include "main/dispatch.h"

#include <algorithm>
#include <array>
#include <exception>

#include "activity/activity_log.h"
#include "activity/last_client.h"
#include "presence/call_description.h"
#include "tools/image_sizes.h"

namespace talvoro::mcp {

namespace {

constexpr std::array<std::string_view, 5> kSupportedVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                "2025-11-25", "2026-07-28"};
constexpr std::string_view kInstructions =
    "Talvoro (talvoro.exe, in progress): local screen vision + computer control for Windows.";

constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kUnsupportedVersion = -32022;

const Json* meta_of(const Json& request) {
  auto params = request.find("params");
  if (params == request.end() || !params->is_object()) return nullptr;
  auto meta = params->find("_meta");
  if (meta == params->end() || !meta->is_object()) return nullptr;
  return &*meta;
}

Json tool_definition(tools::Tool tool) {
  Json out = Json::object();
  out["name"] = std::move(tool.name);
  out["description"] = std::move(tool.description);
  out["inputSchema"] = std::move(tool.input_schema);
  return out;
}

double unix_seconds_now() {
  auto since = os::clock().wall_now().time_since_epoch();
  auto ticks =
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since);
  if (ticks.count() < 0) return 0.0;
  return static_cast<double>(ticks.count()) / 1e7;
}

std::string joined_texts(const Json& content) {
  std::string out;
  bool first = true;
  if (!content.is_array()) return out;
  for (const auto& item : content) {
    if (!item.is_object() || item.value("type", "") != "text") continue;
    auto text = item.find("text");
    if (text == item.end() || !text->is_string()) continue;
    if (!first) out += '\n';
    out += text->get<std::string>();
    first = false;
  }
  return out;
}

Json tool_result_json(const tools::ToolResult& result) {
  Json out = Json::object();
  out["content"] = result.content;
  out["isError"] = result.is_error;
  return out;
}

}  // namespace

bool is_supported_protocol_version(std::string_view version) {
  return std::find(kSupportedVersions.begin(), kSupportedVersions.end(), version) != kSupportedVersions.end();
}

Json supported_protocol_versions() {
  Json out = Json::array();
  for (auto v : kSupportedVersions) out.push_back(v);
  return out;
}

Json server_info(std::optional<std::string> protocol_version) {
  Json info = Json::object();
  info["protocolVersion"] = protocol_version ? *protocol_version : std::string(kNewerProtocol);
  info["capabilities"] = Json{{"tools", Json::object()}};
  info["serverInfo"] = Json{{"name", "talvoro"}, {"version", "0.1.0"}};
  info["instructions"] = kInstructions;
  return info;
}

std::string negotiated_protocol_version(const Json& requested) {
  if (requested.is_string()) {
    const auto& v = requested.get_ref<const std::string&>();
    if (is_supported_protocol_version(v) && v < kNewerProtocol) return v;
  }
  return std::string(kNewestOlderProtocol);
}

Json jsonrpc_result(const Json& id, Json result) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return out;
}

Json jsonrpc_error(const Json& id, int code, std::string message, std::optional<Json> data) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::move(message);
  if (data) error["data"] = std::move(*data);
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = std::move(error);
  return out;
}

SessionHandler::SessionHandler(RouterFactory build, BlockingPool& pool)
    : build_(std::move(build)), pool_(pool), router_(std::make_shared<tools::ToolRouter>(build_())) {}

void SessionHandler::handle_mcp_request(const Json& request, const SessionClient& client,
                                        std::function<void(Json)> reply, std::function<bool()> cancelled) {
  const Json& id = request["id"];
  const std::string method = request["method"].get<std::string>();
  const Json* meta = meta_of(request);

  std::optional<std::string> meta_version;
  bool meta_version_malformed = false;
  if (meta) {
    auto v = meta->find(kMetaVersionKey);
    if (v != meta->end()) {
      if (v->is_string())
        meta_version = v->get<std::string>();
      else
        meta_version_malformed = true;
    }
  }

  if (method != "initialize" && meta_version && !is_supported_protocol_version(*meta_version)) {
    Json data = Json::object();
    data["requested"] = *meta_version;
    data["supported"] = supported_protocol_versions();
    reply(jsonrpc_error(id, kUnsupportedVersion, "Unsupported protocol version", std::move(data)));
    return;
  }
  if (method == "server/discover" || (meta_version && *meta_version >= kNewerProtocol)) {
    std::vector<std::string> missing;
    if (!meta_version || meta_version_malformed) missing.emplace_back(kMetaVersionKey);
    bool caps_ok = false;
    if (meta) {
      auto c = meta->find(kMetaCapabilitiesKey);
      caps_ok = c != meta->end() && c->is_object();
    }
    if (!caps_ok) missing.emplace_back(kMetaCapabilitiesKey);
    if (!missing.empty()) {
      std::string text = "missing or malformed _meta members: ";
      for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
      reply(jsonrpc_error(id, kInvalidParams, std::move(text)));
      return;
    }
  }

  std::optional<std::string> version = meta_version ? meta_version : client.requested_version;
  bool newer = version && *version >= kNewerProtocol;

  if (method == "initialize") {
    const Json& params = request.contains("params") ? request["params"] : Json();
    Json requested =
        params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"] : Json();
    reply(jsonrpc_result(id, server_info(negotiated_protocol_version(requested))));
  } else if (method == "ping") {
    if (newer)
      reply(jsonrpc_error(id, kMethodNotFound, method));
    else
      reply(jsonrpc_result(id, Json::object()));
  } else if (method == "server/discover") {
    Json info = server_info();
    Json result = Json::object();
    result["supportedVersions"] = supported_protocol_versions();
    result["capabilities"] = info["capabilities"];
    result["serverInfo"] = info["serverInfo"];
    result["instructions"] = info["instructions"];
    reply(jsonrpc_result(id, std::move(result)));
  } else if (method == "tools/list") {
    std::vector<tools::Tool> list;
    {
      auto router = build_();
      for (auto& [name, entry] : router) list.push_back(std::move(entry.tool));
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    Json result = Json::object();
    result["resultType"] = "complete";
    if (newer) {
      result["ttlMs"] = 0;
      result["cacheScope"] = "public";
    }
    Json tools = Json::array();
    for (auto& t : list) tools.push_back(tool_definition(std::move(t)));
    result["tools"] = std::move(tools);
    reply(jsonrpc_result(id, std::move(result)));
  } else if (method == "tools/call") {
    const Json& params = request.contains("params") ? request["params"] : Json();
    call_tool(id, params, client, std::move(reply), std::move(cancelled));
  } else {
    reply(jsonrpc_error(id, kMethodNotFound, method));
  }
}

void SessionHandler::call_tool(const Json& id, const Json& params, const SessionClient& client,
                               std::function<void(Json)> reply, std::function<bool()> cancelled) {
  if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
    reply(jsonrpc_error(id, kInvalidParams, "invalid params: tools/call needs a tool name"));
    return;
  }
  auto args_it = params.find("arguments");
  bool has_args = args_it != params.end() && !args_it->is_null();
  if (has_args && !args_it->is_object()) {
    reply(jsonrpc_error(id, kInvalidParams, "invalid params: arguments must be an object"));
    return;
  }

  activity::CallRecord record;
  record.tool = params["name"].get<std::string>();
  record.arguments = has_args ? *args_it : Json::object();
  record.description = presence::describe_tool_call(record.tool, record.arguments);
  record.start_instant = os::clock().now();
  record.start_time = unix_seconds_now();
  activity::note_last_client(client.client_name);

  auto entry = router_->find(record.tool);
  if (entry == router_->end()) {
    activity::record_tool_call(record, false, "tool not found", {});
    reply(jsonrpc_error(id, kInvalidParams, "tool not found"));
    return;
  }

  // Members stay in the order of the request: the argument readers report the first bad value.
  Json arguments = has_args ? *args_it : Json::object();
  tools::CallContext context{client.client_name};
  // The catalogue is shared with the job so that a session closed meanwhile cannot pull it away.
  pool_.submit([router = router_, handler = &entry->second.handler, arguments = std::move(arguments), context,
                record = std::move(record), id, reply = std::move(reply),
                cancelled = std::move(cancelled)]() {
    tools::CallOutcome outcome;
    try {
      outcome = (*handler)(arguments, context);
    } catch (const std::exception& e) {
      outcome = tools::JsonRpcError{kInternalError, std::string("tool work ended abnormally: ") + e.what()};
    } catch (...) {
      outcome = tools::JsonRpcError{kInternalError, "tool work ended abnormally"};
    }
    if (cancelled && cancelled()) return;
    if (auto* error = std::get_if<tools::JsonRpcError>(&outcome)) {
      activity::record_tool_call(record, false, error->message, {});
      reply(jsonrpc_error(id, error->code, error->message));
      return;
    }
    const auto& result = std::get<tools::ToolResult>(outcome);
    activity::record_tool_call(record, !result.is_error, joined_texts(result.content),
                               tools::image_item_sizes(result.content));
    reply(jsonrpc_result(id, tool_result_json(result)));
  });
}

}  // namespace talvoro::mcp
