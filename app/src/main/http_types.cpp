#include "main/http_types.h"

namespace talvoro::mcp {

WriteDeadline::WriteDeadline(tcp::socket& socket, std::chrono::milliseconds limit)
    : timer_(socket.get_executor()) {
  timer_.expires_after(limit);
  // The connection's loop runs this and the writer one after the other, never together.
  timer_.async_wait([state = state_, socket = &socket](const boost::system::error_code& ec) {
    if (ec || state->over) return;
    state->expired = true;
    boost::system::error_code ignored;
    socket->cancel(ignored);
    socket->set_option(tcp::socket::linger(true, 0), ignored);
    socket->close(ignored);
  });
}

WriteDeadline::~WriteDeadline() {
  state_->over = true;
  timer_.cancel();
}

asio::awaitable<boost::system::error_code> write_answer(HttpStream& stream, unsigned http_version,
                                                        const PlainAnswer& answer, bool keep_alive, bool head,
                                                        std::chrono::milliseconds write_limit) {
  boost::system::error_code ec;
  // A client that sends and never reads must not hold the connection for ever.
  WriteDeadline deadline(stream.socket(), write_limit);
  if (head) {
    // The headers of the document without its body.
    http::response<http::empty_body> res{answer.status, http_version};
    if (!answer.content_type.empty()) res.set(http::field::content_type, bsv(answer.content_type));
    for (const auto& [f, v] : answer.headers) res.set(f, bsv(v));
    res.content_length(answer.body.size());
    res.keep_alive(keep_alive);
    http::response_serializer<http::empty_body> sr{res};
    co_await http::async_write_header(stream.socket(), sr, asio::redirect_error(asio::use_awaitable, ec));
    if (deadline.expired()) ec = beast::error::timeout;
    co_return ec;
  }
  http::response<http::string_body> res{answer.status, http_version};
  if (!answer.content_type.empty()) res.set(http::field::content_type, bsv(answer.content_type));
  for (const auto& [f, v] : answer.headers) res.set(f, bsv(v));
  res.body() = answer.body;
  res.prepare_payload();
  res.keep_alive(keep_alive);
  co_await http::async_write(stream.socket(), res, asio::redirect_error(asio::use_awaitable, ec));
  if (deadline.expired()) ec = beast::error::timeout;
  co_return ec;
}

asio::awaitable<Continue> answer_request(HttpStream& stream, RequestParser& parser, const PlainAnswer& answer,
                                         bool head, std::chrono::milliseconds write_limit) {
  bool keep = parser.is_done() && parser.get().keep_alive();
  auto ec = co_await write_answer(stream, parser.get().version(), answer, keep, head, write_limit);
  co_return (keep && !ec) ? Continue::Keep : Continue::Close;
}

std::optional<std::string_view> header_value(const RequestHeader& request, http::field field) {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::string_view> header_value(const RequestHeader& request, std::string_view name) {
  auto it = request.find(beast::string_view(name.data(), name.size()));
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

}  // namespace talvoro::mcp
