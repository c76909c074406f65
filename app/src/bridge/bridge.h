#pragma once
// The stdio bridge: JSON-RPC lines on standard input and output, forwarded to the running
// server's /mcp endpoint, starting a headless server when none answers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace talvoro::bridge {

// What the bridge takes from its process; tests give their own streams and start-up.
struct BridgeEnvironment {
  std::string endpoint_url;                 // "http://127.0.0.1:PORT/mcp"
  std::function<std::string()> access_key;  // asked once, after the server answered
  std::function<void()> start_server;       // starts a headless server, detached
  // Why no server came when the reason is known (the window application's), for standard error.
  std::function<std::optional<std::string>()> why_no_server;
  // Why no server can accept the key: it could not be stored (asked with the key).
  std::function<std::optional<std::string>()> key_problem;
  std::istream* input = nullptr;
  std::ostream* output = nullptr;
  std::ostream* errors = nullptr;
  std::chrono::seconds start_wait{20};
  std::chrono::seconds exchange_limit{600};
};

// Makes sure a server answers on `port`, starting one when none does; false after the wait.
bool ensure_server_up(std::uint16_t port, const std::function<void()>& start_server,
                      std::chrono::seconds wait);

// The longest input line forwarded: the server's largest request body.
inline constexpr std::size_t kMaxLineBytes = 4'194'304;

// One input line without its "\n" and one "\r" before it. A line longer than `limit` is read to
// its end but not kept; `id` follows it to find its id.
enum class LineRead { Line, TooLong, End };
class LineIdScanner;
LineRead read_input_line(std::streambuf& input, std::string& line, std::size_t limit,
                         LineIdScanner* id = nullptr);

// The exit code: 0 after the end of input, 1 when the server did not come up.
int run_bridge(const BridgeEnvironment& environment);

// The process's own bridge: standard streams, the configured port, the key file.
int run_bridge();

}  // namespace talvoro::bridge
