#include "bridge/http_client.h"

#include <limits>
#include <utility>  // Asio 1.74 uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace talvoro::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kErrorBodyLimit = 10u << 20;

beast::string_view bsv(std::string_view s) {
  return {s.data(), s.size()};
}

}  // namespace

bool app_is_up(std::uint16_t port, std::chrono::milliseconds limit) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> req{http::verb::get, "/health", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.keep_alive(false);
  http::response_parser<http::string_body> parser;
  parser.body_limit(1u << 20);
  bool up = false;
  stream.expires_after(limit);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(stream, req, [&](beast::error_code ec2, std::size_t) {
      if (ec2) return;
      http::async_read(stream, buffer, parser, [&](beast::error_code ec3, std::size_t) {
        if (ec3) return;
        const auto& res = parser.get();
        if (res.result_int() >= 400) return;
        auto doc = nlohmann::json::parse(res.body(), nullptr, false);
        if (!doc.is_object()) return;
        auto app = doc.find("app");
        up = app != doc.end() && app->is_string() && (*app == "talvoro" || *app == "dravelo");
      });
    });
  });
  io.run_for(limit + std::chrono::milliseconds(100));
  return up;
}

PostOutcome post_message(std::uint16_t port, std::string_view path,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body, std::chrono::seconds limit,
                         const PostCallbacks& callbacks) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::string_body> req{http::verb::post, bsv(path), 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) req.insert(bsv(name), bsv(value));
  req.body() = body;
  req.prepare_payload();
  req.keep_alive(false);

  http::response_parser<http::buffer_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  PostOutcome outcome;
  std::vector<char> chunk(16384);
  std::string pending_line;
  std::string error_text;
  bool error_mode = false, error_too_long = false, stop = false;

  auto fail_with = [&](const beast::error_code& ec) { outcome.failure = ec.message(); };

  auto feed = [&](const char* data, std::size_t n) {
    if (error_mode) {
      if (error_text.size() + n > kErrorBodyLimit)
        error_too_long = true;
      else
        error_text.append(data, n);
      return;
    }
    for (std::size_t i = 0; i < n && !stop; ++i) {
      if (data[i] != '\n') {
        pending_line += data[i];
        continue;
      }
      if (!pending_line.empty() && pending_line.back() == '\r') pending_line.pop_back();
      if (!callbacks.on_line(pending_line)) stop = true;
      pending_line.clear();
    }
  };

  std::function<void()> read_more;
  auto finish_body = [&](bool complete) {
    if (error_mode) {
      callbacks.on_error_body(error_too_long ? std::string() : std::move(error_text),
                              complete && !error_too_long);
      return;
    }
    if (!stop && !pending_line.empty()) {
      if (pending_line.back() == '\r') pending_line.pop_back();
      callbacks.on_line(pending_line);
    }
  };
  read_more = [&]() {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    http::async_read_some(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
      if (ec == http::error::need_buffer) ec = {};
      std::size_t n = chunk.size() - parser.get().body().size;
      feed(chunk.data(), n);
      if (ec) {
        if (!parser.is_done()) outcome.cut = ec.message();
        finish_body(false);
        return;
      }
      if (parser.is_done() || stop || error_too_long) {
        finish_body(parser.is_done());
        return;
      }
      read_more();
    });
  };

  stream.expires_after(limit);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) return fail_with(ec);
    if (callbacks.on_connected) {
      outcome.refusal = callbacks.on_connected(static_cast<std::uintptr_t>(stream.socket().native_handle()));
      if (outcome.refusal) return;
    }
    http::async_write(stream, req, [&](beast::error_code ec2, std::size_t) {
      if (ec2) return fail_with(ec2);
      http::async_read_header(stream, buffer, parser, [&](beast::error_code ec3, std::size_t) {
        if (ec3) return fail_with(ec3);
        const auto& res = parser.get();
        AnswerHead head;
        head.status = res.result_int();
        if (auto it = res.find("Mcp-Session-Id"); it != res.end()) head.session_id = std::string(it->value());
        if (auto it = res.find(http::field::content_type); it != res.end())
          head.content_type = std::string(it->value());
        callbacks.on_head(head);
        error_mode = head.status >= 400;
        if (parser.is_done()) {
          finish_body(true);
          return;
        }
        read_more();
      });
    });
  });
  io.run();
  return outcome;
}

}  // namespace talvoro::bridge
