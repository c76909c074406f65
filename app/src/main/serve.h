#pragma once
// serve_mcp: the server from bind to graceful end, and its thread body for the window application.

#include <cstdint>
#include <optional>
#include <string>

#include "main/http_server.h"
#include "main/runtime.h"

namespace talvoro::mcp {

// Binds, writes the start line, serves until Ctrl+C, then ends gracefully. The error text when
// the server could not start.
std::optional<std::string> serve_mcp(Runtime& runtime, std::uint16_t port, ServerSetup setup);

// Body of the thread "mcp" of the window application.
void mcp_thread_main(std::uint16_t port, ServerSetup setup);

}  // namespace talvoro::mcp
