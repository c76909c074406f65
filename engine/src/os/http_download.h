#pragma once
// HTTP GET for downloads: the answer's body read in pieces as it arrives, with a connect and an
// idle time-out and redirects followed. WinHTTP on Windows (TLS with the system's roots); plain
// HTTP on Boost.Beast on Linux, where only loopback servers of the tests are reached.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
  // A body that brings fewer than `low_speed_bytes` a second, counted over each `low_speed_time`
  // from the answer's head on, ends as Slow; 0 turns the rule off.
  std::uint32_t low_speed_bytes = 0;
  std::chrono::milliseconds low_speed_time{30000};
  // The whole request, from connecting to the body's last byte, ends as OutOfTime past this; 0 is
  // no limit.
  std::chrono::milliseconds total_timeout{0};
};

// What went wrong: no connection at all, an answer of 400 or more, a transfer that broke off (a
// time-out without a byte, a read error, a body shorter than announced), one that came too slowly,
// or a request past its whole limit.
enum class HttpFault : std::uint8_t { Connect, Status, Broken, Slow, OutOfTime };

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

// The speed and time limits of one request, as both clients apply them.
class TransferWatch {
 public:
  using Clock = std::chrono::steady_clock;
  TransferWatch(const HttpGetRequest& request, Clock::time_point start);
  // The body has begun: the speed is counted from here.
  void body_started(Clock::time_point now);
  void received(std::size_t bytes);
  // Slow or OutOfTime once a limit is passed at `now`; a speed window that passed its rule starts
  // anew.
  std::optional<HttpFailure> check(const std::string& url, Clock::time_point now);
  // When the whole limit ends (the latest time a wait may last); the speed rule is checked as data
  // comes and when a wait ends without any.
  Clock::time_point deadline() const;

 private:
  std::uint32_t low_speed_bytes_;
  std::chrono::milliseconds low_speed_time_;
  std::optional<Clock::time_point> deadline_;
  std::chrono::milliseconds total_;
  std::optional<Clock::time_point> window_start_;
  std::uint64_t window_bytes_ = 0;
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
