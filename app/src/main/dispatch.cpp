#include "main/dispatch.h"

#include <algorithm>
#include <array>
#include <exception>

#include "activity/activity_log.h"
#include "activity/last_client.h"
#include "base/quoting.h"
#include "base/utf.h"
#include "catalogue/image_sizes.h"
#include "inputs/input_guard.h"
#include "journal/secret_input.h"
#include "json/json_writer.h"
#include "main/version.h"
#include "presence/call_description.h"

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

// Arguments up to this size are handled on the I/O thread by a tool with an inline part; larger
// ones go to the pool whole, since even copying them would hold the thread up.
constexpr std::size_t kInlineArguments = 16 * 1024;

const Json* meta_of(const Json& request) {
  auto params = request.find("params");
  if (params == request.end() || !params->is_object()) return nullptr;
  auto meta = params->find("_meta");
  if (meta == params->end() || !meta->is_object()) return nullptr;
  return &*meta;
}

Json tool_definition(const tools::Tool& tool) {
  Json out = Json::object();
  out["name"] = tool.name;
  out["description"] = tool.description;
  out["inputSchema"] = tool.input_schema;
  return out;
}

std::string listing_text(const tools::ToolRouter& router, bool newer) {
  std::vector<const tools::Tool*> list;
  for (const auto& [name, entry] : router) list.push_back(&entry.tool);
  std::stable_sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  Json result = Json::object();
  result["resultType"] = "complete";
  if (newer) {
    result["ttlMs"] = 0;
    result["cacheScope"] = "public";
  }
  Json tools = Json::array();
  for (const auto* t : list) tools.push_back(tool_definition(*t));
  result["tools"] = std::move(tools);
  return compact_json(result);
}

std::string result_text(const Json& id, std::string_view result) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  append_compact_json(id, out);
  out += R"(,"result":)";
  out += result;
  out += '}';
  return out;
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
  info["serverInfo"] = Json{{"name", "talvoro"}, {"version", kProgramVersion}};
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

std::string unknown_method_message(std::string_view method) {
  return echo_cut(method);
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

Catalogue::Catalogue(tools::ToolRouter router)
    : router_(std::move(router)),
      listing_(listing_text(router_, false)),
      newer_listing_(listing_text(router_, true)) {}

SessionHandler::SessionHandler(SharedCatalogue catalogue, BlockingPool& pool, HeavyCalls& heavy)
    : catalogue_(std::move(catalogue)), pool_(pool), heavy_(heavy) {}

void SessionHandler::handle_mcp_request(Json request, const SessionClient& client, Reply reply,
                                        std::function<bool()> cancelled, std::function<bool()> client_gone) {
  const Json id = request["id"];
  const std::string method = request["method"].get<std::string>();
  const Json* meta = meta_of(request);
  auto answer = [&](const Json& response) { reply(compact_json(response)); };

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
    data["requested"] = echo_cut(*meta_version);
    data["supported"] = supported_protocol_versions();
    answer(jsonrpc_error(id, kUnsupportedVersion, "Unsupported protocol version", std::move(data)));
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
      answer(jsonrpc_error(id, kInvalidParams, std::move(text)));
      return;
    }
  }

  // The newer rules follow the version the session agreed on, not the one its client asked for:
  // a client that offered the newer version and accepted an older one speaks the older one.
  std::optional<std::string> version = meta_version ? meta_version : client.negotiated_version;
  bool newer = version && *version >= kNewerProtocol;

  if (method == "initialize") {
    const Json& params = request.contains("params") ? request["params"] : Json();
    Json requested =
        params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"] : Json();
    answer(jsonrpc_result(id, server_info(negotiated_protocol_version(requested))));
  } else if (method == "ping") {
    if (newer)
      answer(jsonrpc_error(id, kMethodNotFound, unknown_method_message(method)));
    else
      reply(result_text(id, "{}"));
  } else if (method == "server/discover") {
    Json info = server_info();
    Json result = Json::object();
    result["supportedVersions"] = supported_protocol_versions();
    result["capabilities"] = info["capabilities"];
    result["serverInfo"] = info["serverInfo"];
    result["instructions"] = info["instructions"];
    answer(jsonrpc_result(id, std::move(result)));
  } else if (method == "tools/list") {
    reply(result_text(id, catalogue_->listing(newer)));
  } else if (method == "tools/call") {
    Json params = request.contains("params") ? std::move(request["params"]) : Json();
    call_tool(id, std::move(params), client, std::move(reply), std::move(cancelled), std::move(client_gone));
  } else {
    answer(jsonrpc_error(id, kMethodNotFound, unknown_method_message(method)));
  }
}

namespace {

// One tools/call from its start to its answer; moved whole to the pool when it runs there.
struct ToolCall {
  SharedCatalogue catalogue;
  const tools::ToolEntry* entry = nullptr;  // none: no tool has that name
  std::string name;
  Json arguments;  // an empty object when the request had none
  tools::CallContext context;
  std::string client_name;
  activity::ToolCallContext activity_context;
  Json id;
  Reply reply;
  std::function<bool()> cancelled;
  std::optional<std::string> secret;  // the argument that goes into a password field

  // The hooks before the tool runs: description, start, most recent client.
  void start() {
    std::string description = presence::describe_tool_call(name, arguments);
    activity_context = activity::tool_call_context(name, std::move(description), arguments);
    secret = journal::secret_member_of_call(name, arguments);
    if (secret || journal::text_moves_on(name, arguments))
      activity::show_arguments_as(activity_context, journal::without_secrets(name, arguments, secret, {}));
    activity::note_last_client(client_name);
  }

  // `secrets`: what the call's steps put into password fields, left out of the record's arguments.
  void finish(const tools::CallOutcome& outcome, const std::vector<journal::SecretText>& secrets = {}) {
    // Unanswered, but the session still hears that the request is over.
    if (cancelled && cancelled()) return reply({});
    if (!secrets.empty()) {
      // The field came to light only as the call ran: the description is made again.
      if (!secret) activity_context.description = presence::describe_tool_call(name, arguments);
      activity::show_arguments_as(activity_context,
                                  journal::without_secrets(name, arguments, secret, secrets));
    }
    if (auto* error = std::get_if<tools::JsonRpcError>(&outcome)) {
      activity::record_tool_call(activity_context, false, error->message, {});
      reply(compact_json(jsonrpc_error(id, error->code, error->message)));
      return;
    }
    const auto& result = std::get<tools::ToolResult>(outcome);
    // The keys pressed into a password field are named neither in the answer nor in its record.
    std::vector<std::string> keys;
    for (const journal::SecretText& s : secrets)
      if (s.shown == journal::kHiddenSecret) keys.push_back(s.text);
    if (secret == "keys") keys.push_back(arguments.value("keys", std::string()));
    if (!keys.empty()) {
      tools::ToolResult shown = result;
      for (Json& item : shown.content)
        if (item.is_object() && item.value("type", "") == "text" && item.contains("text") &&
            item["text"].is_string())
          item["text"] = journal::without_pressed_secrets(item["text"].get<std::string>(), keys);
      return finish_with(shown);
    }
    finish_with(result);
  }

  void finish_with(const tools::ToolResult& result) {
    activity::record_tool_call(activity_context, !result.is_error, joined_texts(result.content),
                               tools::image_item_sizes(result.content));
    reply(compact_json(jsonrpc_result(id, tool_result_json(result))));
  }

  void not_found() {
    activity::record_tool_call(activity_context, false, "tool not found", {});
    reply(compact_json(jsonrpc_error(id, kInvalidParams, "tool not found")));
  }

  // A fault escaping the tool's work ends the call with -32603.
  template <typename Work>
  static auto guarded(Work&& work) -> decltype(work()) {
    try {
      return work();
    } catch (const std::exception& e) {
      return tools::CallOutcome(
          tools::JsonRpcError{kInternalError, std::string("tool work ended abnormally: ") + e.what()});
    } catch (...) {
      return tools::CallOutcome(tools::JsonRpcError{kInternalError, "tool work ended abnormally"});
    }
  }

  // The whole call on a pool thread.
  void run_blocking() {
    start();
    if (!entry) return not_found();
    journal::ScopedSecretTexts secrets;
    // Real input running for this call stops between its records once the call is cancelled.
    inputs::ScopedCallCancel cancel(cancelled);
    tools::CallOutcome outcome = guarded([&] { return entry->handler(arguments, context); });
    finish(outcome, secrets.texts());
  }
};

}  // namespace

void SessionHandler::call_tool(const Json& id, Json params, const SessionClient& client, Reply reply,
                               std::function<bool()> cancelled, std::function<bool()> client_gone) {
  if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
    reply(compact_json(jsonrpc_error(id, kInvalidParams, "invalid params: tools/call needs a tool name")));
    return;
  }
  auto args_it = params.find("arguments");
  bool has_args = args_it != params.end() && !args_it->is_null();
  if (has_args && !args_it->is_object()) {
    reply(compact_json(jsonrpc_error(id, kInvalidParams, "invalid params: arguments must be an object")));
    return;
  }

  ToolCall call;
  call.catalogue = catalogue_;
  call.name = params["name"].get<std::string>();
  // Members stay in the order of the request: the argument readers report the first bad value.
  call.arguments = has_args ? std::move(*args_it) : Json::object();
  call.context = tools::CallContext{client.client_name};
  call.client_name = client.client_name;
  call.id = id;
  call.reply = std::move(reply);
  call.cancelled = std::move(cancelled);
  auto entry = catalogue_->router().find(call.name);
  if (entry != catalogue_->router().end()) call.entry = &entry->second;

  if (call.entry && call.entry->heavy && call.entry->heavy(call.arguments)) {
    auto shared = std::make_shared<ToolCall>(std::move(call));
    heavy_.submit([shared] { shared->run_blocking(); }, [shared] { shared->reply({}); },
                  std::move(client_gone));
    return;
  }
  bool small = json_smaller_than(call.arguments, kInlineArguments);
  if (!small || (call.entry && !call.entry->inline_part)) {
    // The catalogue travels with the job, so whatever happens to the session meanwhile, the tool
    // it runs stays.
    pool_.submit([call = std::move(call)]() mutable { call.run_blocking(); });
    return;
  }
  call.start();
  if (!call.entry) return call.not_found();
  tools::InlineStep step =
      ToolCall::guarded([&] { return call.entry->inline_part(call.arguments, call.context); });
  if (auto* outcome = std::get_if<tools::CallOutcome>(&step)) return call.finish(*outcome);
  pool_.submit([call = std::move(call), work = std::get<tools::PoolWork>(std::move(step))]() mutable {
    call.finish(ToolCall::guarded(work));
  });
}

}  // namespace talvoro::mcp
