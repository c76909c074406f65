#include "bridge/bridge.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "base/utf.h"
#include "bridge/bridge_lines.h"
#include "bridge/http_client.h"
#include "os/clock.h"
#include "os/socket.h"
#include "pool/blocking_pool.h"

namespace talvoro::bridge {

namespace {

constexpr std::chrono::milliseconds kProbePause{200};

struct BridgeState {
  std::string endpoint_path = "/mcp";
  std::uint16_t port = 0;
  std::string authorization;
  std::chrono::seconds limit{600};
  std::function<std::optional<std::string>(std::uintptr_t)> check_listener;
  std::string key_problem;  // why no server accepts our key, when it could not be stored
  std::mutex session_mutex;
  std::optional<std::string> session_id;
  std::mutex version_mutex;
  std::optional<std::string> protocol_version;
  // The client's initialize and whether notifications/initialized followed: replayed when the
  // server no longer knows our session (it restarted, or another copy took the port over).
  std::mutex kept_mutex;
  std::optional<Json> kept_initialize;
  bool initialized_sent = false;
  std::mutex renew_mutex;  // one new session at a time
  // Requests the client cancelled: their answer streams may end without a response.
  std::mutex cancel_mutex;
  std::set<std::string> cancelled;
  std::mutex output_mutex;
  std::ostream* output = nullptr;
  std::mutex errors_mutex;
  std::ostream* errors = nullptr;
  bool refusal_told = false;
};

void write_stdout_line(BridgeState& state, const std::string& text) {
  std::lock_guard lock(state.output_mutex);
  *state.output << text << '\n';
  state.output->flush();
}

void write_error_reply(BridgeState& state, const Json& id, const std::string& message) {
  write_stdout_line(state, error_reply_line(id, -32603, message));
}

// Keeps the protocol version of an initialize answer and tells whether the message is the
// response to `id`.
bool note_answer(BridgeState& state, const std::string& method, const std::optional<Json>& id,
                 const std::optional<Json>& answer) {
  if (!answer || !answer->is_object()) return false;
  if (method == "initialize") {
    auto result = answer->find("result");
    if (result != answer->end() && result->is_object()) {
      auto version = result->find("protocolVersion");
      if (version != result->end() && version->is_string()) {
        std::lock_guard lock(state.version_mutex);
        state.protocol_version = version->get<std::string>();
      }
    }
  }
  auto answered = answer->find("id");
  return id && answered != answer->end() && *answered == *id &&
         (answer->contains("result") || answer->contains("error"));
}

void note_protocol_version(BridgeState& state, const std::string& method, const std::optional<Json>& id,
                           const std::string& text, bool& answered) {
  std::optional<Json> answer = parse_message_text(text);
  if (note_answer(state, method, id, answer)) answered = true;
  write_stdout_line(state, answer ? answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                  : trim_text(text));
}

std::string id_key(const Json& id) {
  return id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What one POST of a message came to.
struct Exchange {
  std::optional<std::string> session_sent;
  unsigned status = 0;
  std::string error_text;  // of a status of 400 and up: what the answer said, cut
  bool answered = false;   // the response to the message's id arrived
  PostOutcome outcome;
};

struct Message {
  const Json& body;
  std::optional<Json> id;
  std::string method;
};

Message message_parts(const Json& message) {
  Message m{message, std::nullopt, {}};
  if (message.is_object()) {
    if (auto it = message.find("id"); it != message.end()) m.id = *it;
    if (auto it = message.find("method"); it != message.end() && it->is_string())
      m.method = it->get<std::string>();
  }
  return m;
}

// One POST of the message. `relay`: its answer's messages go to standard output (a replayed
// initialize's do not: the client has its answer).
Exchange exchange(BridgeState& state, const Message& m, bool relay) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "application/json"},
      {"Accept", "application/json, text/event-stream"},
      {"Authorization", state.authorization},
  };
  Exchange result;
  // A new initialize starts a new session: the old id would name one the server may have dropped.
  if (m.method != "initialize") {
    std::lock_guard lock(state.session_mutex);
    if (state.session_id) {
      headers.emplace_back("Mcp-Session-Id", *state.session_id);
      result.session_sent = state.session_id;
    }
  }
  {
    std::lock_guard lock(state.version_mutex);
    if (state.protocol_version) headers.emplace_back("MCP-Protocol-Version", *state.protocol_version);
  }
  std::string body = m.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  std::optional<AnswerReader> reader;
  PostCallbacks callbacks;
  callbacks.on_connected = state.check_listener;
  callbacks.on_head = [&](const AnswerHead& head) {
    result.status = head.status;
    if (result.status >= 400) return;
    if (head.session_id) {
      std::lock_guard lock(state.session_mutex);
      state.session_id = head.session_id;
    }
    bool stream = false;
    if (head.content_type) {
      std::string_view type = *head.content_type;
      type = type.substr(0, type.find(';'));
      stream = type.substr(0, 17) == "text/event-stream";
    }
    reader.emplace(stream, [&](const std::string& text) {
      if (relay)
        note_protocol_version(state, m.method, m.id, text, result.answered);
      else if (note_answer(state, m.method, m.id, parse_message_text(text)))
        result.answered = true;
    });
  };
  callbacks.on_line = [&](std::string_view line) {
    if (!is_valid_utf8(line)) return false;
    reader->line(line);
    return true;
  };
  callbacks.on_error_body = [&](std::string text, bool complete) {
    result.error_text = complete ? first_characters(with_replacement_characters(text), 300) : std::string();
  };
  result.outcome = post_message(state.port, state.endpoint_path, headers, body, state.limit, callbacks);
  if (reader) reader->end();
  return result;
}

// Starts a new session after the server answered 404 for the session `stale`: the client's
// initialize again, then notifications/initialized when the client had sent it. True when a
// session is there to send under (made here, or by another thread meanwhile).
bool renew_session(BridgeState& state, const std::string& stale) {
  std::lock_guard renewing(state.renew_mutex);
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session_id != stale) return state.session_id.has_value();
  }
  std::optional<Json> initialize;
  bool initialized_sent = false;
  {
    std::lock_guard lock(state.kept_mutex);
    initialize = state.kept_initialize;
    initialized_sent = state.initialized_sent;
  }
  if (!initialize) return false;
  Exchange renewed = exchange(state, message_parts(*initialize), false);
  if (renewed.outcome.failure || renewed.outcome.refusal || renewed.status >= 400 || !renewed.answered)
    return false;
  {
    std::lock_guard lock(state.session_mutex);
    if (!state.session_id || state.session_id == stale) return false;
  }
  if (initialized_sent) {
    Json notification = Json::object();
    notification["jsonrpc"] = "2.0";
    notification["method"] = "notifications/initialized";
    exchange(state, message_parts(notification), false);
  }
  return true;
}

void tell_refusal(BridgeState& state, const std::string& text) {
  std::lock_guard lock(state.errors_mutex);
  if (state.refusal_told) return;
  state.refusal_told = true;
  *state.errors << text << "\n";
  state.errors->flush();
}

void forward_message(BridgeState& state, const Json& message) {
  const Message m = message_parts(message);
  if (m.method == "initialize") {
    std::lock_guard lock(state.kept_mutex);
    state.kept_initialize = message;
    state.initialized_sent = false;
  } else if (m.method == "notifications/initialized") {
    std::lock_guard lock(state.kept_mutex);
    state.initialized_sent = true;
  }
  Exchange result = exchange(state, m, true);
  if (result.status == 404 && result.session_sent && renew_session(state, *result.session_sent)) {
    if (m.method == "notifications/initialized") return;  // the new session has had it
    result = exchange(state, m, true);
  }
  bool cancelled = false;
  if (m.id) {
    std::lock_guard lock(state.cancel_mutex);
    cancelled = state.cancelled.erase(id_key(*m.id)) > 0;
  }

  const PostOutcome& outcome = result.outcome;
  if (outcome.refusal) {
    tell_refusal(state, *outcome.refusal);
    if (m.id) write_error_reply(state, *m.id, *outcome.refusal);
    return;
  }
  if (!m.id) return;
  if (outcome.failure) {
    write_error_reply(state, *m.id, "talvoro is not reachable: " + *outcome.failure);
    return;
  }
  if (result.status >= 400) {
    std::string said =
        result.status == 401 && !state.key_problem.empty() ? state.key_problem : result.error_text;
    write_error_reply(state, *m.id, "talvoro answered HTTP " + std::to_string(result.status) + ": " + said);
    return;
  }
  // Only requests wait for a response: a message of the client's own (a response) has none.
  if (result.answered || cancelled || m.method.empty()) return;
  write_error_reply(
      state, *m.id,
      "talvoro is not reachable: " + outcome.cut.value_or("the answer ended without a response"));
}

// Notes a cancellation before it is sent, so that the answer stream it ends is not taken for a
// server that went away.
void note_cancellation(BridgeState& state, const Json& message) {
  if (!message.is_object()) return;
  auto method = message.find("method");
  if (method == message.end() || *method != "notifications/cancelled") return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object() || !params->contains("requestId")) return;
  std::lock_guard lock(state.cancel_mutex);
  state.cancelled.insert(id_key((*params)["requestId"]));
}

// Requests of the client run on a pool of their own, at most this many at once; the rest wait.
constexpr std::size_t kRequestWorkers = 32;
// Notifications (cancellations among them), the client's responses and pings never wait behind
// calls that may take minutes: they have workers of their own.
constexpr std::size_t kPromptWorkers = 8;

// Whether the message may take long: a request other than ping.
bool is_long_request(const Json& message) {
  if (!message.is_object() || !message.contains("id")) return false;
  auto method = message.find("method");
  return method != message.end() && method->is_string() && *method != "ping";
}

}  // namespace

bool ensure_server_up(std::uint16_t port, const std::function<void()>& start_server,
                      std::chrono::seconds wait) {
  if (app_is_up(port)) return true;
  start_server();
  auto deadline = os::clock().now() + wait;
  for (;;) {
    if (os::clock().now() > deadline) return false;
    if (app_is_up(port)) return true;
    os::clock().sleep_for(kProbePause);
  }
}

LineRead read_input_line(std::streambuf& input, std::string& line, std::size_t limit, LineIdScanner* id) {
  line.clear();
  bool any = false, too_long = false;
  for (;;) {
    int c = input.sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') break;
    // One byte more than the limit may still be the "\r" before the line end.
    if (line.size() > limit && !too_long) {
      too_long = true;
      if (id)
        for (char kept : line) id->feed(kept);
      line.clear();
    }
    if (!too_long)
      line += static_cast<char>(c);
    else if (id)
      id->feed(static_cast<char>(c));
  }
  if (!any) return LineRead::End;
  if (too_long) return LineRead::TooLong;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() <= limit) return LineRead::Line;
  if (id)
    for (char kept : line) id->feed(kept);
  line.clear();
  return LineRead::TooLong;
}

std::string not_own_listener_text(std::uint16_t port) {
  return "talvoro bridge: the program on port " + std::to_string(port) + " is not this user's Talvoro";
}

int run_bridge(const BridgeEnvironment& env) {
  auto state = std::make_shared<BridgeState>();
  state->port = port_of_endpoint(env.endpoint_url);
  state->errors = env.errors;
  if (!ensure_server_up(state->port, env.start_server, env.start_wait)) {
    *env.errors << "talvoro bridge: talvoro app did not start on port " << state->port << "\n";
    if (std::optional<std::string> why = env.why_no_server ? env.why_no_server() : std::nullopt)
      *env.errors << "talvoro bridge: " << *why << "\n";
    if (os::loopback_listener_owner(state->port) == os::SocketOwner::OtherUser)
      *env.errors << not_own_listener_text(state->port) << "\n";
    env.errors->flush();
    return 1;
  }
  std::string_view url = env.endpoint_url;
  if (auto slash = url.find('/', 7); slash != std::string_view::npos)
    state->endpoint_path = std::string(url.substr(slash));
  // The key goes only to a listener of this user: another user's program that took the port
  // would keep it, and it stays valid against the real server.
  const std::string refusal = not_own_listener_text(state->port);
  // A connection that is up always shows its owner where the system tells owners at all; Wine
  // tells none (every socket's process is 0 there), and its programs all run as one user.
  state->check_listener = [refusal](std::uintptr_t socket) -> std::optional<std::string> {
    if (os::loopback_peer_owner(socket) == os::SocketOwner::OtherUser) return refusal;
    return std::nullopt;
  };
  if (os::loopback_listener_owner(state->port) == os::SocketOwner::OtherUser) tell_refusal(*state, refusal);
  state->authorization = "Bearer " + env.access_key();
  if (env.key_problem) state->key_problem = env.key_problem().value_or("");
  state->limit = env.exchange_limit;
  state->output = env.output;

  {
    // Declared here so that the end of input waits for every answer in flight.
    mcp::BlockingPool requests(kRequestWorkers, std::chrono::seconds(10), nullptr, "bridge-request");
    mcp::BlockingPool prompt(kPromptWorkers, std::chrono::seconds(10), nullptr, "bridge-prompt");
    std::string line;
    for (std::uint64_t number = 1;; ++number) {
      LineIdScanner long_line;
      LineRead read = read_input_line(*env.input->rdbuf(), line, kMaxLineBytes, &long_line);
      if (read == LineRead::End) break;
      if (read == LineRead::TooLong) {
        // Longer than the server would take: answered here, for the id its start names, and the
        // next line is read.
        write_stdout_line(*state,
                          error_reply_line(long_line.id().value_or(nullptr), -32600, "request too large"));
        continue;
      }
      if (!is_valid_utf8(line)) {
        *env.errors << "talvoro bridge: line " << number
                    << " of standard input is not UTF-8; reading stops\n";
        env.errors->flush();
        break;
      }
      Json message;
      switch (classify_input_line(line, message)) {
        case InputKind::Skip:
          continue;
        case InputKind::ParseError:
          write_stdout_line(*state, error_reply_line(nullptr, -32700, "Parse error"));
          continue;
        case InputKind::Initialize:
          forward_message(*state, message);
          continue;
        case InputKind::Other: {
          note_cancellation(*state, message);
          mcp::BlockingPool& lane = is_long_request(message) ? requests : prompt;
          lane.submit([state, message = std::move(message)] { forward_message(*state, message); });
          continue;
        }
      }
    }
  }
  return 0;
}

}  // namespace talvoro::bridge
