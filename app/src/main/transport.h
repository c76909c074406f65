#pragma once
// The MCP streamable HTTP transport on /mcp: the session table, POST/GET/DELETE, answers as
// server-sent event streams, and the timer sweep of keep-alives and expiries.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "main/dispatch.h"
#include "main/heap_return.h"
#include "main/http_types.h"
#include "main/session.h"

namespace talvoro::mcp {

inline constexpr std::size_t kMaxRequestBody = 4'194'304;
inline constexpr std::size_t kMaxSessions = 256;

// The Host check (on /mcp and /health): its refusal, or nothing when the Host is allowed.
std::optional<PlainAnswer> host_refusal(const RequestHeader& req);

// Classifies a JSON-RPC message the way the transport routes it.
enum class MessageKind { Request, Notification, Response, Invalid };
MessageKind classify_message(const Json& message);

// The read that notices a client hanging up while its event stream runs.
struct HangupWatch {
  explicit HangupWatch(asio::any_io_executor e) : done_signal(e, asio::steady_timer::time_point::max()) {}
  bool done = false;
  asio::steady_timer done_signal;
};

class Transport {
 public:
  Transport(BlockingPool& pool, HeavyCalls& heavy, const RouterFactory& build, TransportTiming timing);

  // Serves one request to /mcp whose header has been read and whose key was accepted.
  asio::awaitable<Continue> serve(HttpStream& stream, beast::flat_buffer& buffer, RequestParser& parser);

  // Keep-alives and expiries on os::clock(); the kept streams within their bytes; freed memory
  // handed back to the system after a sweep that freed much, and after the pool's work.
  void sweep();
  void end_standalone_streams();  // at shutdown: the sessions' own GET streams end
  void close_all_sessions();      // at the end of a shutdown's grace: every stream ends
  std::size_t session_count();
  bool has_session(std::string_view id);
  bool session_busy(std::string_view id);  // a request of the session has not been answered yet
  std::size_t kept_stream_bytes() const { return kept_.bytes; }

 private:
  asio::awaitable<Continue> serve_post(HttpStream& stream, beast::flat_buffer& buffer, RequestParser& parser);
  asio::awaitable<Continue> serve_get(HttpStream& stream, beast::flat_buffer& buffer, RequestParser& parser);
  asio::awaitable<Continue> serve_delete(HttpStream& stream, RequestParser& parser);
  asio::awaitable<Continue> stream_events(HttpStream& stream, beast::flat_buffer& buffer,
                                          const http::request<http::string_body>& request,
                                          const std::shared_ptr<Session>& session, std::uint64_t number,
                                          const std::shared_ptr<StreamListener>& listener, bool name_session,
                                          bool head_grace);
  // Its arguments outlive it: stream_events waits for it before returning.
  static asio::awaitable<void> watch_hangup(HttpStream& stream, beast::flat_buffer& buffer,
                                            HangupWatch& watch, Session& session,
                                            const std::shared_ptr<StreamListener>& listener);
  asio::awaitable<Continue> refuse(HttpStream& stream, RequestParser& parser, const PlainAnswer& answer);

  // The checks in their order; each gives the refusal, or nothing when the request passes.
  std::optional<PlainAnswer> header_refusal(const RequestHeader& req);
  std::optional<PlainAnswer> route_message(const RequestHeader& req, const Json& message, MessageKind& kind,
                                           std::shared_ptr<Session>& session);
  std::optional<PlainAnswer> session_refusal(const RequestHeader& req, bool may_create,
                                             std::shared_ptr<Session>& session);

  std::shared_ptr<Session> find_session(std::string_view id);
  // None when the session table is full of sessions with requests in flight.
  std::shared_ptr<Session> create_session(bool& table_full);
  void remove_session(const std::string& id);
  // Drops the oldest finished streams of all sessions until their bytes are within the bound.
  void trim_kept_streams();

  BlockingPool& pool_;
  HeavyCalls& heavy_;
  SharedCatalogue catalogue_;
  TransportTiming timing_;
  KeptStreams kept_;
  std::mutex heap_mutex_;  // the sweep's, which tests also call
  HeapReturn heap_return_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
};

}  // namespace talvoro::mcp
