#include "main/http_server.h"

#include <limits>

#include "access/access_key.h"
#include "main/http_checks.h"
#include "os/socket.h"

namespace talvoro::mcp {

namespace {

constexpr std::chrono::seconds kIdleConnection{120};
constexpr std::chrono::seconds kLingerLimit{10};
constexpr std::chrono::milliseconds kShutdownLinger{200};
constexpr std::size_t kLingerBytes = 16u << 20;
constexpr std::chrono::milliseconds kSweepPeriod{500};
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// Failures that another attempt at once would meet again: the process or the system is out of
// descriptors or memory. Waiting lets connections end and give theirs back.
bool is_resource_shortage(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
}

std::string_view request_path(const RequestHeader& req) {
  std::string_view target(req.target().data(), req.target().size());
  return target.substr(0, target.find_first_of("?#"));
}

bool is_mcp_path(std::string_view path) {
  return path == "/mcp" || path.substr(0, 5) == "/mcp/";
}

}  // namespace

Json health_document(Json engine_status, bool paused, bool readonly, std::uint64_t calls) {
  Json doc = engine_status.is_object() ? std::move(engine_status) : Json::object();
  doc["app"] = "talvoro";
  doc["paused"] = paused;
  doc["readonly"] = readonly;
  doc["calls"] = calls;
  return doc;
}

McpServer::McpServer(Runtime& runtime, ServerSetup setup)
    : runtime_(runtime),
      setup_(std::move(setup)),
      transport_(runtime.pool(), runtime.heavy_calls(), setup_.build_router, setup_.timing),
      acceptor_(asio::make_strand(runtime.io())),
      accept_pause_(acceptor_.get_executor()),
      sweep_timer_(asio::make_strand(runtime.io())) {}

McpServer::~McpServer() = default;

std::optional<BindFailure> McpServer::bind(std::uint16_t port) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  auto failure = [&](const boost::system::error_code& e) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return BindFailure{
        "port " + std::to_string(port) + ": " + e.message() + " (os error " + std::to_string(e.value()) + ")",
        e == asio::error::address_in_use};
  };
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) return failure(ec);
  os::set_socket_not_inherited(static_cast<std::uintptr_t>(acceptor_.native_handle()));
  os::allow_bind_past_time_wait(static_cast<std::uintptr_t>(acceptor_.native_handle()));
  acceptor_.non_blocking(true, ec);
  if (ec) return failure(ec);
  acceptor_.bind(endpoint, ec);
  if (ec) return failure(ec);
  acceptor_.listen(128, ec);
  if (ec) return failure(ec);
  port_ = acceptor_.local_endpoint(ec).port();
  return std::nullopt;
}

void McpServer::start() {
  loops_ += 2;
  asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached);
  asio::co_spawn(sweep_timer_.get_executor(), sweep_loop(), asio::detached);
}

void McpServer::sweep() {
  transport_.sweep();
}

asio::awaitable<void> McpServer::sweep_loop() {
  while (!stopping_) {
    sweep_timer_.expires_after(kSweepPeriod);
    boost::system::error_code ec;
    co_await sweep_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (stopping_) break;
    sweep();
  }
  loop_ended();
}

void McpServer::loop_ended() {
  std::lock_guard lock(connections_mutex_);
  --loops_;
  // Notified under the lock: the waiter in shutdown() may destroy the server once it wakes.
  connections_done_.notify_all();
}

asio::awaitable<void> McpServer::accept_loop() {
  std::chrono::milliseconds pause{0};
  while (!stopping_) {
    boost::system::error_code ec;
    // The connection's loop runs it alone: a strand would only add a hand-over per step.
    tcp::socket socket =
        co_await acceptor_.async_accept(runtime_.next_io(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (stopping_ || ec == asio::error::operation_aborted) break;
      ++accept_failures_;
      if (!is_resource_shortage(ec)) continue;  // a client that gave up between connect and accept
      pause = pause.count() == 0 ? kFirstAcceptPause : std::min(pause * 2, kLongestAcceptPause);
      accept_pause_.expires_after(pause);
      co_await accept_pause_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    pause = std::chrono::milliseconds{0};
    // Event streams are written in small pieces; waiting to fill a segment would add a delayed-ACK
    // round to every answer.
    socket.set_option(tcp::no_delay(true), ec);
    // Counted here, before this loop can end: a shutdown then waits for the connection even when
    // its own work has not started yet.
    auto connection = std::make_shared<Connection>();
    {
      std::lock_guard lock(connections_mutex_);
      connections_.insert(connection);
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_connection(std::move(socket), std::move(connection)), asio::detached);
  }
  loop_ended();
}

asio::awaitable<void> McpServer::serve_connection(tcp::socket socket,
                                                  std::shared_ptr<Connection> connection) {
  HttpStream stream(std::move(socket));
  {
    std::lock_guard lock(connection->mutex);
    connection->socket = &stream.socket();
  }
  beast::flat_buffer buffer;
  Continue next = Continue::Keep;
  while (next == Continue::Keep) {
    {
      std::lock_guard lock(connection->mutex);
      connection->idle = true;
      if (stopping_) break;
    }
    RequestParser parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(
        std::numeric_limits<std::uint64_t>::max());  // the route sets the limit where it reads a body
    boost::system::error_code ec;
    stream.expires_after(kIdleConnection);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    {
      std::lock_guard lock(connection->mutex);
      connection->idle = false;
    }
    stream.expires_never();
    if (ec) {
      if (ec != http::error::end_of_stream && ec != asio::error::eof &&
          ec != asio::error::operation_aborted && ec != beast::error::timeout &&
          ec != asio::error::connection_reset && buffer.size() > 0) {
        const PlainAnswer bad{http::status::bad_request, "Bad Request", kPlainText};
        co_await write_answer(stream, 11, bad, false, false, setup_.timing.write_limit);
      }
      next = Continue::Close;
      break;
    }
    next = co_await route(stream, buffer, parser);
  }
  // Read what the client still sends before closing, so that it sees the answer rather than a reset.
  boost::system::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    // A server on its way out lingers only briefly.
    stream.expires_after(stopping_ ? kShutdownLinger : kLingerLimit);
    std::size_t drained = 0;
    std::vector<char> scratch(16384);
    while (drained < kLingerBytes) {
      std::size_t n = co_await stream.async_read_some(asio::buffer(scratch),
                                                      asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      drained += n;
    }
  }
  stream.socket().close(ec);
  {
    std::lock_guard lock(connection->mutex);
    connection->socket = nullptr;
  }
  std::lock_guard lock(connections_mutex_);
  connections_.erase(connection);
  connections_done_.notify_all();  // under the lock, as in loop_ended()
}

asio::awaitable<Continue> McpServer::route(HttpStream& stream, beast::flat_buffer& buffer,
                                           RequestParser& parser) {
  const RequestHeader& req = parser.get();
  // Two values of a header that decides whom to trust: which one counts would be a guess.
  if (req.count(http::field::origin) > 1) {
    const PlainAnswer twice{http::status::bad_request, "Bad Request: duplicate Origin header", kPlainText};
    co_return co_await answer_request(stream, parser, twice, false, setup_.timing.write_limit);
  }
  if (auto origin = header_value(req, http::field::origin); origin && !is_loopback_origin(*origin)) {
    const PlainAnswer foreign{http::status::forbidden, "Forbidden: Origin is not allowed", kPlainText};
    co_return co_await answer_request(stream, parser, foreign, false, setup_.timing.write_limit);
  }
  std::string_view path = request_path(req);
  if (path == "/health") {
    // A page of another site reached through a name that resolves to loopback names that name.
    if (std::optional<PlainAnswer> refusal = host_refusal(req))
      co_return co_await answer_request(stream, parser, *refusal, false, setup_.timing.write_limit);
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      PlainAnswer not_allowed{http::status::method_not_allowed, {}, {}};
      not_allowed.headers.emplace_back(http::field::allow, "GET, HEAD");
      co_return co_await answer_request(stream, parser, not_allowed, false, setup_.timing.write_limit);
    }
    std::string body =
        setup_.health_document().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const PlainAnswer document{http::status::ok, std::move(body), kJson};
    co_return co_await answer_request(stream, parser, document, req.method() == http::verb::head,
                                      setup_.timing.write_limit);
  }
  if (!access::authorization_accepted(header_value(req, http::field::authorization), setup_.access_key())) {
    PlainAnswer refusal{http::status::unauthorized, std::string(access::access_refusal_body()), kJson};
    refusal.headers.emplace_back(http::field::www_authenticate, access::kAccessRealm);
    co_return co_await answer_request(stream, parser, refusal, false, setup_.timing.write_limit);
  }
  if (is_mcp_path(path)) co_return co_await transport_.serve(stream, buffer, parser);
  const PlainAnswer unknown{http::status::not_found, {}, {}};
  co_return co_await answer_request(stream, parser, unknown, false, setup_.timing.write_limit);
}

void McpServer::shutdown() {
  stopping_ = true;
  // Counted like the loops, so that the server outlives them.
  loops_ += 2;
  asio::post(acceptor_.get_executor(), [this] {
    boost::system::error_code ec;
    acceptor_.close(ec);
    accept_pause_.cancel();
    loop_ended();
  });
  asio::post(sweep_timer_.get_executor(), [this] {
    sweep_timer_.cancel();
    loop_ended();
  });
  transport_.end_standalone_streams();
  cancel_connections(true);
  std::unique_lock lock(connections_mutex_);
  auto finished = [this] { return connections_.empty() && loops_ == 0; };
  if (os::clock().wait_until(lock, connections_done_, os::clock().now() + setup_.timing.shutdown_grace,
                             finished))
    return;
  // The grace is over: every stream ends now, answered or not, and every wait is cut short.
  lock.unlock();
  transport_.close_all_sessions();
  cancel_connections(false);
  lock.lock();
  connections_done_.wait(lock, finished);
}

std::size_t McpServer::connection_count() {
  std::lock_guard lock(connections_mutex_);
  return connections_.size();
}

void McpServer::cancel_connections(bool idle_only) {
  std::lock_guard lock(connections_mutex_);
  for (const auto& c : connections_) {
    std::lock_guard cl(c->mutex);
    if ((!idle_only || c->idle) && c->socket) {
      tcp::socket* s = c->socket;
      asio::post(s->get_executor(), [c, idle_only] {
        std::lock_guard inner(c->mutex);
        if ((!idle_only || c->idle) && c->socket) {
          boost::system::error_code ec;
          c->socket->cancel(ec);
        }
      });
    }
  }
}

}  // namespace talvoro::mcp
