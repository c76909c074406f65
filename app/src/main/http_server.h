#pragma once
// The loopback HTTP server: routes (/mcp behind the access key, /health open, the rest 404
// behind the key), the listener, connections, and the graceful end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "main/http_types.h"
#include "main/runtime.h"
#include "main/transport.h"

namespace talvoro::mcp {

// Why a bind failed: the text for the log, and whether another socket holds the port.
struct BindFailure {
  std::string text;
  bool port_in_use = false;
};

struct ServerSetup {
  std::function<std::string()> access_key;  // asked on every request that needs the key
  std::function<Json()> health_document;    // built fresh for every /health request
  RouterFactory build_router;
  TransportTiming timing;
};

class McpServer {
 public:
  McpServer(Runtime& runtime, ServerSetup setup);
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Binds 127.0.0.1:port; what went wrong when it failed.
  std::optional<BindFailure> bind(std::uint16_t port);
  std::uint16_t port() const { return port_; }

  void start();  // accepts connections; a real-time timer runs sweep() twice a second
  void sweep();  // keep-alives and expiries on os::clock(); tests call it directly

  // Stops accepting, ends idle connections and the sessions' own GET streams, and returns once
  // every connection has finished; requests still open after a short grace are answered
  // with an error and their streams ended.
  void shutdown();

  Transport& transport() { return transport_; }
  std::uint64_t accept_failures() const { return accept_failures_; }
  std::size_t connection_count();

 private:
  struct Connection {
    std::mutex mutex;
    bool idle = true;
    tcp::socket* socket = nullptr;
  };

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> sweep_loop();
  asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<Connection> connection);
  asio::awaitable<Continue> route(HttpStream& stream, beast::flat_buffer& buffer, RequestParser& parser);
  void loop_ended();
  void cancel_connections(bool idle_only);

  Runtime& runtime_;
  ServerSetup setup_;
  Transport transport_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_pause_;
  asio::steady_timer sweep_timer_;
  std::uint16_t port_ = 0;

  std::atomic<bool> stopping_{false};
  std::mutex connections_mutex_;
  std::condition_variable connections_done_;
  std::set<std::shared_ptr<Connection>> connections_;
  std::atomic<int> loops_{0};
  std::atomic<std::uint64_t> accept_failures_{0};
};

// The health document: the engine status object followed by app, paused, readonly and calls.
Json health_document(Json engine_status, bool paused, bool readonly, std::uint64_t calls);

}  // namespace talvoro::mcp
