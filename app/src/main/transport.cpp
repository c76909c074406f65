#include "main/transport.h"

#include <algorithm>
#include <array>
#include <queue>

#include <fmt/core.h>

#include "base/base64.h"
#include "base/buffer_pool.h"
#include "catalogue/json_input.h"
#include "json/json_depth.h"
#include "main/http_checks.h"
#include "main/pool_task.h"
#include "os/crypto.h"
#include "os/heap.h"
#include "os/socket.h"

namespace talvoro::mcp {

namespace {

constexpr std::size_t kMaxJsonNesting = 256;
// Bodies larger than this are parsed on the blocking pool: parsing takes about a millisecond for
// every 50 KiB, time the I/O thread owes its other connections.
constexpr std::size_t kParseOnPool = 16 * 1024;
constexpr std::chrono::seconds kBodyReadLimit{120};
constexpr std::size_t kBodyReadPiece = 64 * 1024;  // what one read of a body asks for at least
constexpr std::size_t kWritePiece = 256 * 1024;
constexpr int kHangupLooks = 4;
constexpr std::chrono::milliseconds kHangupPause{25};
// Freed bytes of kept streams after which a sweep hands the heap's free memory back to the system.
constexpr std::size_t kHeapReturn = 8u << 20;
// When every session is busy, a newcomer is asked to come back after this many seconds.
constexpr std::string_view kBusyRetryAfter = "2";
constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kProtocolHeader = "MCP-Protocol-Version";
// The answer of a call the server's end cut short.
constexpr std::string_view kServerEnded =
    "talvoro's server stopped before this call was answered; call it again";

PlainAnswer text_answer(http::status status, std::string body) {
  return PlainAnswer{status, std::move(body), kPlainText};
}

std::string json_error_body(int code, std::string_view message) {
  Json body = Json::object();
  body["jsonrpc"] = "2.0";
  body["id"] = nullptr;
  body["error"] = Json{{"code", code}, {"message", message}};
  return body.dump();
}

// Parses a body that passed the nesting guard; the discarded value when it is no JSON.
Json parse_body(std::string_view body) {
  if (!json_nesting_within(body, kMaxJsonNesting)) return Json(Json::value_t::discarded);
  // Parsed so that "-0" stays a float, as the argument readers need.
  Result<Json> parsed = tools::parse_json(body);
  return parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
}

std::optional<std::string> new_session_id() {
  std::array<std::uint8_t, 24> bytes{};
  if (!os::random_bytes(bytes)) return std::nullopt;
  return base64url_encode_unpadded(bytes);
}

}  // namespace

MessageKind classify_message(const Json& message) {
  if (!message.is_object()) return MessageKind::Invalid;
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") return MessageKind::Invalid;
  auto id = message.find("id");
  bool id_ok = id != message.end() && (id->is_string() || id->is_number_integer());
  auto method = message.find("method");
  if (method != message.end()) {
    if (!method->is_string()) return MessageKind::Invalid;
    if (id == message.end()) return MessageKind::Notification;
    return id_ok ? MessageKind::Request : MessageKind::Invalid;
  }
  bool has_result = message.contains("result"), has_error = message.contains("error");
  if (id != message.end() && has_result != has_error) return MessageKind::Response;
  return MessageKind::Invalid;
}

std::optional<PlainAnswer> host_refusal(const RequestHeader& req) {
  if (req.count(http::field::host) > 1)
    return text_answer(http::status::bad_request, "Bad Request: duplicate Host header");
  switch (check_host(header_value(req, http::field::host))) {
    case HostVerdict::Allowed:
      return std::nullopt;
    case HostVerdict::Missing:
      return text_answer(http::status::bad_request, "Bad Request: missing Host header");
    case HostVerdict::BadEncoding:
      return text_answer(http::status::bad_request, "Bad Request: Invalid Host header encoding");
    case HostVerdict::Invalid:
      return text_answer(http::status::bad_request, "Bad Request: Invalid Host header");
    case HostVerdict::NotAllowed:
      break;
  }
  return PlainAnswer{http::status::forbidden, "Forbidden: Host header is not allowed", {}};
}

Transport::Transport(BlockingPool& pool, HeavyCalls& heavy, const RouterFactory& build,
                     TransportTiming timing)
    : pool_(pool), heavy_(heavy), catalogue_(std::make_shared<const Catalogue>(build())), timing_(timing) {}

asio::awaitable<Continue> Transport::refuse(HttpStream& stream, RequestParser& parser,
                                            const PlainAnswer& answer) {
  co_return co_await answer_request(stream, parser, answer, false, timing_.write_limit);
}

std::optional<PlainAnswer> Transport::header_refusal(const RequestHeader& req) {
  if (auto refusal = host_refusal(req)) return refusal;
  const http::verb method = req.method();
  if (method != http::verb::post && method != http::verb::get && method != http::verb::delete_) {
    PlainAnswer not_allowed{http::status::method_not_allowed, "Method Not Allowed", kPlainText};
    not_allowed.headers.emplace_back(http::field::allow, "GET, POST, DELETE");
    return not_allowed;
  }
  // Checked with the method, before the body is read or a session is looked up.
  if (auto refusal = protocol_header_refusal(header_value(req, kProtocolHeader)))
    return text_answer(http::status::bad_request, *refusal);
  auto accept = header_value(req, http::field::accept).value_or("");
  if (method == http::verb::post) {
    if (!accepts_media_type(accept, "application/json") || !accepts_media_type(accept, "text/event-stream"))
      return text_answer(http::status::not_acceptable,
                         "Not Acceptable: Client must accept both application/json and text/event-stream");
    if (!is_json_content_type(header_value(req, http::field::content_type).value_or("")))
      return text_answer(http::status::unsupported_media_type,
                         "Unsupported Media Type: Content-Type must be application/json");
  } else if (method == http::verb::get && !accepts_media_type(accept, "text/event-stream")) {
    return text_answer(http::status::not_acceptable, "Not Acceptable: Client must accept text/event-stream");
  }
  return std::nullopt;
}

std::optional<PlainAnswer> Transport::session_refusal(const RequestHeader& req, bool may_create,
                                                      std::shared_ptr<Session>& session) {
  auto session_id = header_value(req, kSessionHeader);
  if (!session_id) {
    if (!may_create) return text_answer(http::status::bad_request, "Bad Request: Session ID is required");
  } else {
    session = find_session(*session_id);
    if (!session) return text_answer(http::status::not_found, "Not Found: Session not found");
  }
  return std::nullopt;
}

asio::awaitable<Continue> Transport::serve(HttpStream& stream, beast::flat_buffer& buffer,
                                           RequestParser& parser) {
  std::optional<PlainAnswer> refusal = header_refusal(parser.get());
  if (refusal) co_return co_await refuse(stream, parser, *refusal);
  switch (parser.get().method()) {
    case http::verb::post:
      co_return co_await serve_post(stream, buffer, parser);
    case http::verb::get:
      co_return co_await serve_get(stream, buffer, parser);
    default:
      co_return co_await serve_delete(stream, parser);
  }
}

asio::awaitable<Continue> Transport::serve_post(HttpStream& stream, beast::flat_buffer& buffer,
                                                RequestParser& parser) {
  const PlainAnswer too_large{
      http::status::payload_too_large,
      "Payload Too Large: request body exceeds " + std::to_string(kMaxRequestBody) + " bytes", kPlainText};
  if (auto length = parser.content_length(); length && *length > kMaxRequestBody)
    co_return co_await refuse(stream, parser, too_large);
  parser.body_limit(kMaxRequestBody);
  boost::system::error_code ec;
  if (auto expect = header_value(parser.get(), http::field::expect);
      expect && beast::iequals(bsv(*expect), "100-continue") && !parser.is_done()) {
    // The client holds its body back until it hears that the headers passed.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    WriteDeadline deadline(stream.socket(), timing_.write_limit);
    co_await asio::async_write(stream.socket(), asio::buffer(kContinue.data(), kContinue.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Continue::Close;
  }
  // The body mostly came with the head: what is buffered already is parsed without another wait.
  while (!parser.is_done() && buffer.size() > 0) {
    std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) ec = {};
    if (ec || used == 0) break;
  }
  if (!ec && !parser.is_done()) {
    // Every read asks for as much as the buffer has room for, and a buffer that only just held the
    // head has little: a 3 MB body then takes thousands of reads, seconds under Wine.
    buffer.reserve(buffer.size() + kBodyReadPiece);
    stream.expires_after(kBodyReadLimit);  // a body that never ends does not hold the connection forever
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    stream.expires_never();
  }
  if (ec == http::error::body_limit) co_return co_await refuse(stream, parser, too_large);
  if (ec == beast::error::timeout || ec == asio::error::operation_aborted) co_return Continue::Close;
  if (ec) {
    // Bad or overflowing chunk sizes, a body cut short: the client hears why before the end.
    const PlainAnswer bad = text_answer(http::status::bad_request, "Bad Request: malformed request body");
    co_return co_await refuse(stream, parser, bad);
  }

  const std::string& body = parser.get().body();
  Json message;
  if (body.size() > kParseOnPool)
    message = co_await on_blocking_pool(pool_, [&body] { return parse_body(body); });
  else
    message = parse_body(body);
  MessageKind kind = MessageKind::Invalid;
  std::shared_ptr<Session> session;
  std::optional<PlainAnswer> refusal = route_message(parser.get(), message, kind, session);
  if (refusal) co_return co_await refuse(stream, parser, *refusal);

  bool created = false;
  if (!session) {
    bool table_full = false;
    session = create_session(table_full);
    if (!session && table_full) {
      PlainAnswer busy = text_answer(http::status::service_unavailable,
                                     "Service Unavailable: every one of the " + std::to_string(kMaxSessions) +
                                         " sessions has a request in flight; try again shortly");
      busy.headers.emplace_back(http::field::retry_after, kBusyRetryAfter);
      co_return co_await refuse(stream, parser, busy);
    }
    if (!session) {
      const PlainAnswer failed = text_answer(http::status::internal_server_error, "Internal Server Error");
      co_return co_await refuse(stream, parser, failed);
    }
    created = true;
  }
  const PlainAnswer gone = text_answer(http::status::not_found, "Not Found: Session not found");
  if (kind != MessageKind::Request) {
    std::optional<std::uint64_t> no_stream;
    bool delivered = co_await session->enqueue(message, no_stream);
    const PlainAnswer accepted{http::status::accepted, {}, {}};
    co_return co_await refuse(stream, parser, delivered ? accepted : gone);
  }

  auto executor = co_await asio::this_coro::executor;
  auto listener = std::make_shared<StreamListener>(executor);
  // A call waiting in line looks at it: one whose client has hung up is dropped unrun.
  listener->socket = static_cast<std::uintptr_t>(stream.socket().native_handle());
  std::optional<std::uint64_t> number = session->open_stream(false, listener);
  bool delivered = co_await session->enqueue(message, number);
  if (!delivered) co_return co_await refuse(stream, parser, gone);
  Continue next =
      co_await stream_events(stream, buffer, parser.get(), session, *number, listener, created, true);
  // Large answers whose clients left are kept for a resumption: the bound holds between sweeps too.
  if (kept_.bytes > timing_.kept_stream_bytes) trim_kept_streams();
  co_return next;
}

std::optional<PlainAnswer> Transport::route_message(const RequestHeader& req, const Json& message,
                                                    MessageKind& kind, std::shared_ptr<Session>& session) {
  if (message.is_discarded())
    return PlainAnswer{http::status::bad_request, json_error_body(-32700, "Parse error"), kJson};
  kind = classify_message(message);
  if (kind == MessageKind::Invalid)
    return PlainAnswer{http::status::bad_request, json_error_body(-32600, "Invalid Request"), kJson};
  bool is_initialize = kind == MessageKind::Request && message["method"] == "initialize";
  return session_refusal(req, is_initialize, session);
}

asio::awaitable<Continue> Transport::serve_get(HttpStream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser) {
  std::shared_ptr<Session> session;
  std::optional<PlainAnswer> refusal = session_refusal(parser.get(), false, session);
  if (refusal) co_return co_await refuse(stream, parser, *refusal);

  auto executor = co_await asio::this_coro::executor;
  auto listener = std::make_shared<StreamListener>(executor);
  listener->socket = static_cast<std::uintptr_t>(stream.socket().native_handle());
  if (auto last = header_value(parser.get(), "Last-Event-ID")) {
    std::uint64_t resumed = 0;
    switch (session->resume(*last, listener, resumed)) {
      case Session::Resume::Nothing: {
        // Everything of that stream was delivered and it has ended: nothing to reconnect to.
        const PlainAnswer none{http::status::no_content, {}, {}};
        co_return co_await refuse(stream, parser, none);
      }
      case Session::Resume::Attached:
        co_return co_await stream_events(stream, buffer, parser.get(), session, resumed, listener, false,
                                         false);
      case Session::Resume::Unknown:
        break;
    }
  }
  std::optional<std::uint64_t> number = session->open_standalone_stream(listener);
  // The hangup of a stream the client has just dropped may still be on its way: a few short looks
  // before the refusal.
  asio::steady_timer pause(executor);
  for (int look = 0; !number && look < kHangupLooks; ++look) {
    pause.expires_after(kHangupPause);
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    number = session->open_standalone_stream(listener);
  }
  if (!number) {
    const PlainAnswer conflict =
        text_answer(http::status::conflict, "Conflict: Only one SSE stream is allowed per session");
    co_return co_await refuse(stream, parser, conflict);
  }
  // Nothing is on its way yet: the head goes out at once.
  co_return co_await stream_events(stream, buffer, parser.get(), session, *number, listener, false, false);
}

asio::awaitable<Continue> Transport::serve_delete(HttpStream& stream, RequestParser& parser) {
  std::shared_ptr<Session> session;
  std::optional<PlainAnswer> refusal = session_refusal(parser.get(), false, session);
  if (refusal) co_return co_await refuse(stream, parser, *refusal);
  session->close();
  remove_session(session->id());
  const PlainAnswer done{http::status::ok, {}, {}};
  co_return co_await refuse(stream, parser, done);
}

asio::awaitable<Continue> Transport::stream_events(HttpStream& stream, beast::flat_buffer& buffer,
                                                   const http::request<http::string_body>& request,
                                                   const std::shared_ptr<Session>& session,
                                                   std::uint64_t number,
                                                   const std::shared_ptr<StreamListener>& listener,
                                                   bool name_session, bool head_grace) {
  auto executor = co_await asio::this_coro::executor;
  // An HTTP/1.0 client reads no chunks: its stream ends where the connection does.
  const bool chunked = request.version() >= 11;
  const bool keep_alive = chunked && request.keep_alive();
  // Written by hand so that the head, the events and the closing chunk of a quick answer leave
  // in one write.
  std::string out = chunked ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
  out += "Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
  if (name_session) out += std::string(kSessionHeader) + ": " + session->id() + "\r\n";
  if (chunked) out += "Transfer-Encoding: chunked\r\n";
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";

  auto watch = std::make_shared<HangupWatch>(executor);
  bool watching = false, head_written = false, waited = !head_grace, ok = true;
  boost::system::error_code ec;
  for (;;) {
    bool ended = false;
    std::string frames = session->take_pending(listener, ended);
    if (!frames.empty()) {
      if (chunked)
        out += fmt::format("{:x}\r\n", frames.size()) + frames + "\r\n";
      else
        out += frames;
    }
    bool gone = ended && session->client_gone(listener);
    if (ended && !gone && chunked) out += "0\r\n\r\n";
    if (!head_written && !ended && !waited) {
      // Most answers come within moments: give this one a short while to join the head.
      waited = true;
      listener->timer.expires_after(timing_.head_grace);
      co_await listener->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (!out.empty() && !gone) {
      // In pieces, each under the write limit: a client that reads slowly but steadily keeps its
      // stream, one that stops loses it.
      ec = {};
      for (std::size_t at = 0; at < out.size() && !ec; at += kWritePiece) {
        std::size_t n = std::min(kWritePiece, out.size() - at);
        WriteDeadline deadline(stream.socket(), timing_.write_limit);
        co_await asio::async_write(stream.socket(), asio::buffer(out.data() + at, n),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (deadline.expired()) ec = beast::error::timeout;
      }
      out.clear();
      head_written = true;
      if (ec) {
        ok = false;
        break;
      }
      // A wake-up that came while writing found no wait to end: look again before waiting.
      if (!ended) continue;
    }
    if (ended) {
      ok = !gone;
      break;
    }
    if (!watching) {
      // A read kept open while the stream runs, so that a client that hangs up is noticed at once.
      watching = true;
      asio::co_spawn(executor, watch_hangup(stream, buffer, *watch, *session, listener), asio::detached);
    }
    listener->timer.expires_at(asio::steady_timer::time_point::max());
    co_await listener->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  session->detach(number, listener, ok);
  if (watching && !watch->done) {
    stream.socket().cancel(ec);
    while (!watch->done)
      co_await watch->done_signal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return (ok && keep_alive) ? Continue::Keep : Continue::Close;
}

asio::awaitable<void> Transport::watch_hangup(HttpStream& stream, beast::flat_buffer& buffer,
                                              HangupWatch& watch, Session& session,
                                              const std::shared_ptr<StreamListener>& listener) {
  boost::system::error_code ec;
  std::size_t n = co_await stream.socket().async_read_some(buffer.prepare(4096),
                                                           asio::redirect_error(asio::use_awaitable, ec));
  if (!ec)
    buffer.commit(n);
  else if (ec != asio::error::operation_aborted)
    session.mark_client_gone(listener);
  watch.done = true;
  watch.done_signal.cancel();
}

std::shared_ptr<Session> Transport::find_session(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->closed()) return nullptr;
  return it->second;
}

std::shared_ptr<Session> Transport::create_session(bool& table_full) {
  table_full = false;
  auto id = new_session_id();
  if (!id) return nullptr;
  auto session = std::make_shared<Session>(*id, catalogue_, pool_, heavy_, timing_, kept_);
  std::shared_ptr<Session> evicted;
  {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= kMaxSessions) {
      // The longest idle one of those with nothing in flight makes room; its client gets 404 and
      // initializes again. A session waiting for an answer is never ended for a newcomer.
      auto idlest = sessions_.end();
      os::SteadyTime idlest_at{};
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second->busy()) continue;
        os::SteadyTime at = it->second->last_event();
        if (idlest == sessions_.end() || at < idlest_at) idlest = it, idlest_at = at;
      }
      if (idlest == sessions_.end()) {
        table_full = true;
        return nullptr;
      }
      evicted = std::move(idlest->second);
      sessions_.erase(idlest);
    }
    sessions_[*id] = session;
  }
  if (evicted) evicted->close();
  return session;
}

void Transport::remove_session(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

void Transport::sweep() {
  auto now = os::clock().now();
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) sessions.push_back(s);
  }
  for (auto& s : sessions)
    if (s->sweep(now)) remove_session(s->id());
  sessions.clear();
  trim_kept_streams();
  // The heap keeps what was freed for later allocations; after a flood or a burst that is much.
  bool flood = kept_.freed >= kHeapReturn;
  if (flood) kept_.freed = 0;
  std::lock_guard lock(heap_mutex_);
  if (heap_return_.due(pool_.jobs_done(), now) || flood) {
    heap_return_.returning();
    pool_.submit([] {
      picture_buffers().release();
      os::return_free_heap_memory();
    });
  }
}

void Transport::trim_kept_streams() {
  if (kept_.bytes <= timing_.kept_stream_bytes) return;
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) sessions.push_back(s);
  }
  // Every session's list is oldest first: a merge of their fronts gives the oldest of all.
  using Finished = std::vector<std::pair<os::SteadyTime, std::uint64_t>>;
  std::vector<Finished> lists;
  lists.reserve(sessions.size());
  for (auto& s : sessions) lists.push_back(s->finished_streams());
  struct Front {
    os::SteadyTime at;
    std::size_t list;
    std::size_t next;
    bool operator>(const Front& o) const { return at > o.at; }
  };
  std::priority_queue<Front, std::vector<Front>, std::greater<>> fronts;
  for (std::size_t i = 0; i < lists.size(); ++i)
    if (!lists[i].empty()) fronts.push(Front{lists[i][0].first, i, 0});
  while (kept_.bytes > timing_.kept_stream_bytes && !fronts.empty()) {
    Front f = fronts.top();
    fronts.pop();
    sessions[f.list]->forget_finished(lists[f.list][f.next].second);
    if (++f.next < lists[f.list].size()) fronts.push(Front{lists[f.list][f.next].first, f.list, f.next});
  }
}

void Transport::end_standalone_streams() {
  std::lock_guard lock(mutex_);
  for (auto& [id, s] : sessions_) s->end_standalone_streams();
}

void Transport::close_all_sessions() {
  std::map<std::string, std::shared_ptr<Session>, std::less<>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(sessions_);
  }
  for (auto& [id, s] : all) s->close(kServerEnded);
}

bool Transport::has_session(std::string_view id) {
  return find_session(id) != nullptr;
}

bool Transport::session_busy(std::string_view id) {
  auto session = find_session(id);
  return session && session->busy();
}

std::size_t Transport::session_count() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace talvoro::mcp
