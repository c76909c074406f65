#include "bridge/bridge.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/utf.h"
#include "bridge/bridge_lines.h"
#include "bridge/http_client.h"
#include "os/clock.h"
#include "pool/blocking_pool.h"

namespace talvoro::bridge {

namespace {

constexpr std::chrono::milliseconds kProbePause{200};

struct BridgeState {
  std::string endpoint_path = "/mcp";
  std::uint16_t port = 0;
  std::string authorization;
  std::chrono::seconds limit{600};
  std::mutex session_mutex;
  std::optional<std::string> session_id;
  std::mutex version_mutex;
  std::optional<std::string> protocol_version;
  std::mutex output_mutex;
  std::ostream* output = nullptr;
};

void write_stdout_line(BridgeState& state, const std::string& text) {
  std::lock_guard lock(state.output_mutex);
  *state.output << text << '\n';
  state.output->flush();
}

void write_error_reply(BridgeState& state, const Json& id, const std::string& message) {
  write_stdout_line(state, error_reply_line(id, -32603, message));
}

void note_protocol_version(BridgeState& state, const std::string& method, const std::string& text) {
  if (method == "initialize") {
    Json answer = Json::parse(text, nullptr, false);
    if (answer.is_object()) {
      auto result = answer.find("result");
      if (result != answer.end() && result->is_object()) {
        auto version = result->find("protocolVersion");
        if (version != result->end() && version->is_string()) {
          std::lock_guard lock(state.version_mutex);
          state.protocol_version = version->get<std::string>();
        }
      }
    }
  }
  write_stdout_line(state, relayed_text(text));
}

void forward_message(BridgeState& state, const Json& message) {
  std::optional<Json> id;
  std::string method;
  if (message.is_object()) {
    if (auto it = message.find("id"); it != message.end()) id = *it;
    if (auto it = message.find("method"); it != message.end() && it->is_string())
      method = it->get<std::string>();
  }
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "application/json"},
      {"Accept", "application/json, text/event-stream"},
      {"Authorization", state.authorization},
  };
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session_id) headers.emplace_back("Mcp-Session-Id", *state.session_id);
  }
  {
    std::lock_guard lock(state.version_mutex);
    if (state.protocol_version) headers.emplace_back("MCP-Protocol-Version", *state.protocol_version);
  }
  std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  unsigned status = 0;
  std::optional<AnswerReader> reader;
  PostCallbacks callbacks;
  callbacks.on_head = [&](const AnswerHead& head) {
    status = head.status;
    if (status >= 400) return;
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
    reader.emplace(stream, [&](const std::string& text) { note_protocol_version(state, method, text); });
  };
  callbacks.on_line = [&](std::string_view line) {
    if (!is_valid_utf8(line)) return false;
    reader->line(line);
    return true;
  };
  callbacks.on_error_body = [&](std::string text, bool complete) {
    if (!id) return;
    std::string shown = complete ? first_characters(with_replacement_characters(text), 300) : std::string();
    write_error_reply(state, *id, "talvoro answered HTTP " + std::to_string(status) + ": " + shown);
  };
  auto failure = post_message(state.port, state.endpoint_path, headers, body, state.limit, callbacks);
  if (failure) {
    if (id) write_error_reply(state, *id, "talvoro is not reachable: " + *failure);
    return;
  }
  if (reader) reader->end();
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

LineRead read_input_line(std::streambuf& input, std::string& line, std::size_t limit) {
  line.clear();
  bool any = false, too_long = false;
  for (;;) {
    int c = input.sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') break;
    // One byte more than the limit may still be the "\r" before the line end.
    if (line.size() > limit) {
      too_long = true;
      line.clear();
    }
    if (!too_long) line += static_cast<char>(c);
  }
  if (!any) return LineRead::End;
  if (too_long) return LineRead::TooLong;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() <= limit) return LineRead::Line;
  line.clear();
  return LineRead::TooLong;
}

int run_bridge(const BridgeEnvironment& env) {
  auto state = std::make_shared<BridgeState>();
  state->port = port_of_endpoint(env.endpoint_url);
  if (!ensure_server_up(state->port, env.start_server, env.start_wait)) {
    *env.errors << "talvoro bridge: talvoro app did not start on port " << state->port << "\n";
    if (std::optional<std::string> why = env.why_no_server ? env.why_no_server() : std::nullopt)
      *env.errors << "talvoro bridge: " << *why << "\n";
    env.errors->flush();
    return 1;
  }
  std::string_view url = env.endpoint_url;
  if (auto slash = url.find('/', 7); slash != std::string_view::npos)
    state->endpoint_path = std::string(url.substr(slash));
  state->authorization = "Bearer " + env.access_key();
  state->limit = env.exchange_limit;
  state->output = env.output;

  {
    // Declared here so that the end of input waits for every answer in flight.
    mcp::BlockingPool requests(kRequestWorkers, std::chrono::seconds(10), nullptr, "bridge-request");
    mcp::BlockingPool prompt(kPromptWorkers, std::chrono::seconds(10), nullptr, "bridge-prompt");
    std::string line;
    for (std::uint64_t number = 1;; ++number) {
      LineRead read = read_input_line(*env.input->rdbuf(), line, kMaxLineBytes);
      if (read == LineRead::End) break;
      if (read == LineRead::TooLong) {
        // Longer than the server would take: answered here, and the next line is read.
        write_stdout_line(*state, error_reply_line(nullptr, -32700, "Parse error"));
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
