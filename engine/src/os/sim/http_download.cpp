#include "os/http_download.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>  // Asio 1.74 uses std::exchange without including it

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace talvoro::os {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Url {
  std::string host;
  std::string port = "80";
  std::string target = "/";
};

std::optional<Url> parse_http_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  Url u;
  const std::size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) u.target = std::string(url.substr(slash));
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    u.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  u.host = std::string(authority);
  if (u.host.empty() || u.port.empty()) return std::nullopt;
  return u;
}

HttpFailure failure(HttpFault fault, const std::string& url, const beast::error_code& ec) {
  const std::string why =
      ec == beast::error::timeout ? std::string("the server sent nothing in time") : ec.message();
  return {fault, fmt::format("{}: {}", url, why)};
}

using Clock = std::chrono::steady_clock;

class BeastBody final : public HttpBody {
 public:
  BeastBody(std::string url, std::chrono::milliseconds idle, std::shared_ptr<TransferWatch> watch)
      : url_(std::move(url)), idle_(idle), watch_(std::move(watch)), stream_(io_) {
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  // A wait ends at its own time-out or at the request's whole limit, whichever comes first.
  void expire_within(std::chrono::milliseconds limit) {
    stream_.expires_at(std::min(Clock::now() + limit, watch_->deadline()));
  }
  // A time-out is the watch's when one of its limits passed, else the wait's own.
  HttpFailure timed_out(HttpFault fault, const beast::error_code& ec) {
    if (auto f = watch_->check(url_, Clock::now())) return *f;
    return failure(fault, url_, ec);
  }

  // Connects, sends and reads the head.
  HttpResult<void> open(const Url& u, const HttpGetRequest& request) {
    beast::error_code ec;
    tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve(u.host, u.port, ec);
    if (ec) return tl::unexpected(failure(HttpFault::Connect, url_, ec));
    expire_within(request.connect_timeout);
    wait([&](auto done) { stream_.async_connect(endpoints, [done](beast::error_code e, auto) { done(e); }); },
         ec);
    if (ec) return tl::unexpected(timed_out(HttpFault::Connect, ec));
    http::request<http::empty_body> req{http::verb::get, u.target, 11};
    req.set(http::field::host, u.host + ":" + u.port);
    for (const auto& [name, value] : request.headers) req.set(name, value);
    req.keep_alive(false);
    expire_within(idle_);
    wait(
        [&](auto done) {
          http::async_write(stream_, req, [done](beast::error_code e, std::size_t) { done(e); });
        },
        ec);
    if (ec) return tl::unexpected(timed_out(HttpFault::Connect, ec));
    expire_within(idle_);
    wait(
        [&](auto done) {
          http::async_read_header(stream_, buffer_, parser_,
                                  [done](beast::error_code e, std::size_t) { done(e); });
        },
        ec);
    if (ec) return tl::unexpected(timed_out(HttpFault::Broken, ec));
    return {};
  }

  int status() const override { return static_cast<int>(parser_.get().result_int()); }
  std::string location() const {
    auto it = parser_.get().find(http::field::location);
    return it == parser_.get().end() ? std::string() : std::string(it->value());
  }

  HttpResult<std::size_t> read(std::span<char> buffer) override {
    while (!parser_.is_done()) {
      if (auto f = watch_->check(url_, Clock::now())) return tl::unexpected(*f);
      parser_.get().body().data = buffer.data();
      parser_.get().body().size = buffer.size();
      beast::error_code ec;
      expire_within(idle_);
      wait(
          [&](auto done) {
            http::async_read_some(stream_, buffer_, parser_,
                                  [done](beast::error_code e, std::size_t) { done(e); });
          },
          ec);
      if (ec == http::error::need_buffer) ec = {};
      const std::size_t n = buffer.size() - parser_.get().body().size;
      watch_->received(n);
      if (ec) {
        if (n > 0) return n;  // the error comes again at the next read
        return tl::unexpected(timed_out(HttpFault::Broken, ec));
      }
      if (n > 0) return n;
    }
    return std::size_t{0};
  }

  void body_started() { watch_->body_started(Clock::now()); }

 private:
  template <typename Start>
  void wait(Start start, beast::error_code& ec) {
    std::optional<beast::error_code> result;
    start([&result](beast::error_code e) { result = e; });
    io_.restart();
    while (!result && io_.run_one() > 0) {
    }
    ec = result.value_or(asio::error::operation_aborted);
  }

  std::string url_;
  std::chrono::milliseconds idle_;
  std::shared_ptr<TransferWatch> watch_;
  asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::response_parser<http::buffer_body> parser_;
};

}  // namespace

HttpResult<std::unique_ptr<HttpBody>> http_get(const HttpGetRequest& request) {
  std::string url = request.url;
  auto watch = std::make_shared<TransferWatch>(request, Clock::now());
  for (int redirects = 0;; ++redirects) {
    const std::optional<Url> u = parse_http_url(url);
    if (!u) {
      return tl::unexpected(HttpFailure{
          HttpFault::Connect, url + ": only plain http:// addresses are reached by this build's downloads"});
    }
    auto body = std::make_unique<BeastBody>(url, request.idle_timeout, watch);
    if (HttpResult<void> opened = body->open(*u, request); !opened) return tl::unexpected(opened.error());
    const int status = body->status();
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && !body->location().empty()) {
      if (redirects == request.max_redirects) {
        return tl::unexpected(
            HttpFailure{HttpFault::Status,
                        fmt::format("{}: more than {} redirects", request.url, request.max_redirects)});
      }
      url = redirect_target(url, body->location());
      continue;
    }
    if (status >= 400)
      return tl::unexpected(HttpFailure{HttpFault::Status, http_status_text(url, status, request.url)});
    body->body_started();
    return std::unique_ptr<HttpBody>(std::move(body));
  }
}

}  // namespace talvoro::os
