#pragma once
// HTTP GET for downloads: the answer's body read in pieces as it arrives, with a connect and an
// idle time-out and redirects followed. WinHTTP on Windows (TLS with the system's roots); plain
// HTTP on Boost.Beast on Linux, where only loopback servers of the tests are reached.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace talvoro::os {

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // "User-Agent", "Range", …
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds idle_timeout{30000};  // without a byte, while waiting or reading
  int max_redirects = 5;
};

// What went wrong: no connection at all, an answer of 400 or more, or a transfer that broke off
// (a time-out without a byte, a read error, a body shorter than announced).
enum class HttpFault : std::uint8_t { Connect, Status, Broken };

struct HttpFailure {
  HttpFault fault = HttpFault::Connect;
  std::string message;
};

template <typename T>
using HttpResult = tl::expected<T, HttpFailure>;

class HttpBody {
 public:
  virtual ~HttpBody() = default;
  virtual int status() const = 0;
  // Up to `buffer.size()` bytes of the body, as soon as some arrive; 0 at the body's end.
  virtual HttpResult<std::size_t> read(std::span<char> buffer) = 0;
};

// Sends the request and reads the answer's head. A status of 400 or more fails with the URL that
// gave it, ": status code " and the number, and after a redirect " (redirected from " the URL first
// asked for and ")".
HttpResult<std::unique_ptr<HttpBody>> http_get(const HttpGetRequest& request);

// The failure text of an answer of 400 or more.
std::string http_status_text(const std::string& url, int status, const std::string& first_url);

// A redirect's Location against the URL that gave it: absolute, or a path on the same server.
std::string redirect_target(const std::string& url, const std::string& location);

}  // namespace talvoro::os
