#include "bridge/bridge.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "bridge/bridge_lines.h"
#include "bridge/http_client.h"
#include "os/clock.h"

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

struct MessageThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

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

int run_bridge(const BridgeEnvironment& env) {
  auto state = std::make_shared<BridgeState>();
  state->port = port_of_endpoint(env.endpoint_url);
  if (!ensure_server_up(state->port, env.start_server, env.start_wait)) {
    *env.errors << "talvoro bridge: talvoro app did not start on port " << state->port << "\n";
    env.errors->flush();
    return 1;
  }
  std::string_view url = env.endpoint_url;
  if (auto slash = url.find('/', 7); slash != std::string_view::npos)
    state->endpoint_path = std::string(url.substr(slash));
  state->authorization = "Bearer " + env.access_key();
  state->limit = env.exchange_limit;
  state->output = env.output;

  std::vector<MessageThread> threads;
  std::string line;
  while (std::getline(*env.input, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) break;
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
        for (auto it = threads.begin(); it != threads.end();) {
          if (*it->done) {
            it->thread.join();
            it = threads.erase(it);
          } else {
            ++it;
          }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker([state, message = std::move(message), done] {
          forward_message(*state, message);
          *done = true;
        });
        threads.push_back({std::move(worker), done});
        continue;
      }
    }
  }
  for (auto& t : threads) t.thread.join();
  return 0;
}

}  // namespace talvoro::bridge
