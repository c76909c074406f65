#pragma once
// The headless server: engine, access key and MCP server with no window.

#include <cstdint>

#include "main/http_server.h"

namespace talvoro {

// The server set-up every way of running the server shares: the process's key, health document
// and tool catalogue.
mcp::ServerSetup live_server_setup();

// Runs until Ctrl+C; the exit code (1 with a "talvoro: " line when the server ends with an error).
int run_headless_server();

}  // namespace talvoro
