#pragma once
// Whether the window application's MCP server runs, for the window, the panel and the tray: the
// thread "mcp" writes it, the UI reads it. A process that never starts that thread stays Starting.

#include <cstdint>
#include <string>

namespace talvoro::mcp {

enum class ServerPhase : std::uint8_t {
  Starting,  // not bound yet, or taking the port over from a copy without a window
  Serving,
  PortInUse,  // another program listens on the port
  Failed,     // any other reason; `error` says which
};

struct ServerState {
  ServerPhase phase = ServerPhase::Starting;
  std::uint16_t port = 0;
  std::string error;
  bool operator==(const ServerState&) const = default;
};

ServerState server_state();
void set_server_state(ServerState state);

// The server does not run and will not without a new start.
inline bool server_stopped(const ServerState& s) {
  return s.phase == ServerPhase::PortInUse || s.phase == ServerPhase::Failed;
}

}  // namespace talvoro::mcp
