#pragma once
// The HTTP types the server's files share, and the writing of a plain answer.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace talvoro::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using HttpStream = beast::tcp_stream;
using RequestParser = http::request_parser<http::string_body>;
using RequestHeader = http::request_header<>;

inline beast::string_view bsv(std::string_view s) {
  return {s.data(), s.size()};
}

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
inline constexpr std::string_view kJson = "application/json";

struct PlainAnswer {
  http::status status = http::status::ok;
  std::string body;
  std::string_view content_type;  // empty: no Content-Type header
  std::vector<std::pair<http::field, std::string_view>> headers = {};
};

// A limit on the writes made while it lives: when it passes, the connection is reset and closed, so
// that the pending write ends at once (a plain close lets a send of a large buffer run on for half a
// minute under Wine) and the unsent bytes, which the client does not read anyway, are dropped.
class WriteDeadline {
 public:
  WriteDeadline(tcp::socket& socket, std::chrono::milliseconds limit);
  ~WriteDeadline();
  WriteDeadline(const WriteDeadline&) = delete;
  WriteDeadline& operator=(const WriteDeadline&) = delete;
  bool expired() const { return state_->expired; }

 private:
  struct State {
    bool over = false;  // the writes are done: the timer must not touch the socket any more
    bool expired = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  asio::steady_timer timer_;
};

// Coroutine parameters here are references or plain values, and arguments are named objects:
// GCC 12 mishandles class-type temporaries handed to a coroutine.

// Writes one answer with a Content-Length body. `keep_alive` false adds Connection: close. A write
// still unfinished after `write_limit` ends the connection.
asio::awaitable<boost::system::error_code> write_answer(HttpStream& stream, unsigned http_version,
                                                        const PlainAnswer& answer, bool keep_alive, bool head,
                                                        std::chrono::milliseconds write_limit);

// Writes an answer to a request whose body may be unread; such a connection cannot carry another
// request and ends after the answer.
enum class Continue { Keep, Close };
asio::awaitable<Continue> answer_request(HttpStream& stream, RequestParser& parser, const PlainAnswer& answer,
                                         bool head, std::chrono::milliseconds write_limit);

// The first value of a header, when present.
std::optional<std::string_view> header_value(const RequestHeader& request, http::field field);
std::optional<std::string_view> header_value(const RequestHeader& request, std::string_view name);

}  // namespace talvoro::mcp
