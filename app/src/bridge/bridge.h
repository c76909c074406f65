#pragma once
// The stdio bridge: JSON-RPC lines on standard input and output, forwarded to the running
// server's /mcp endpoint, starting a headless server when none answers.

namespace talvoro::bridge {

// The exit code: 0 after the end of input, 1 when the server did not come up.
int run_bridge();

}  // namespace talvoro::bridge
