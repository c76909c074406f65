#pragma once
// The bridge's blocking HTTP exchanges with the local server: the health probe and one POST
// whose answer body arrives line by line. Each call has one time limit for the whole exchange.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoro::bridge {

// Whether GET /health answers below 400 with a JSON object whose `app` is "talvoro" or "dravelo".
bool app_is_up(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::milliseconds(500));

struct AnswerHead {
  unsigned status = 0;
  std::optional<std::string> session_id;
  std::optional<std::string> content_type;
};

struct PostCallbacks {
  // Called once connected, before anything is sent: a refusal text ends the exchange unsent.
  std::function<std::optional<std::string>(std::uintptr_t native_socket)> on_connected;
  // Called once the status line and headers have arrived. Returns whether to read the body as lines
  // (below 400) or as one error text (400 and up).
  std::function<void(const AnswerHead&)> on_head;
  std::function<bool(std::string_view line)> on_line;  // false ends the body
  std::function<void(std::string text, bool complete)> on_error_body;
};

struct PostOutcome {
  std::optional<std::string> failure;  // no answer arrived: why
  std::optional<std::string> refusal;  // on_connected's refusal: nothing was sent
  std::optional<std::string> cut;      // the body ended by a read error: which
};

// POSTs `body` to http://127.0.0.1:port/path with `headers` in their order.
PostOutcome post_message(std::uint16_t port, std::string_view path,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body, std::chrono::seconds limit, const PostCallbacks& callbacks);

}  // namespace talvoro::bridge
