#include "main/http_types.h"

namespace talvoro::mcp {

asio::awaitable<boost::system::error_code> write_answer(HttpStream& stream, unsigned http_version,
                                                        const PlainAnswer& answer, bool keep_alive,
                                                        bool head) {
  boost::system::error_code ec;
  if (head) {
    // The headers of the document without its body.
    http::response<http::empty_body> res{answer.status, http_version};
    if (!answer.content_type.empty()) res.set(http::field::content_type, bsv(answer.content_type));
    for (const auto& [f, v] : answer.headers) res.set(f, bsv(v));
    res.content_length(answer.body.size());
    res.keep_alive(keep_alive);
    http::response_serializer<http::empty_body> sr{res};
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }
  http::response<http::string_body> res{answer.status, http_version};
  if (!answer.content_type.empty()) res.set(http::field::content_type, bsv(answer.content_type));
  for (const auto& [f, v] : answer.headers) res.set(f, bsv(v));
  res.body() = answer.body;
  res.prepare_payload();
  res.keep_alive(keep_alive);
  co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

asio::awaitable<Continue> answer_request(HttpStream& stream, RequestParser& parser, const PlainAnswer& answer,
                                         bool head) {
  bool keep = parser.is_done() && parser.get().keep_alive();
  auto ec = co_await write_answer(stream, parser.get().version(), answer, keep, head);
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
