#pragma once
// An in-process MCP server on a free loopback port and a raw HTTP client for it, so tests see the
// bytes a client sees.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "main/http_server.h"
#include "main/runtime.h"

namespace talvoro::testing {

inline const std::string kTestKey = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

// A catalogue of small tools whose answers show what the dispatch did.
tools::ToolRouter test_router();

mcp::ServerSetup test_setup();

// The tool "gate" blocks until the gate opens; it starts closed. A call with {"heavy": true} is
// one of the heavy calls. The tool "big" answers with a text of {"bytes": N} bytes.
void close_gate();
void open_gate();
int gate_waiters();  // calls of "gate" waiting now
int gate_entries();  // calls of "gate" that have run, since the process started

class TestServer {
 public:
  // `heavy_calls` 0: the default limit of the line of heavy calls.
  explicit TestServer(mcp::ServerSetup setup = test_setup(), std::size_t heavy_calls = 0);
  ~TestServer();
  std::uint16_t port() const { return server_->port(); }
  mcp::McpServer& server() { return *server_; }
  mcp::Runtime& runtime() { return runtime_; }

 private:
  mcp::Runtime runtime_;
  std::unique_ptr<mcp::McpServer> server_;
};

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;                            // de-chunked
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Parses one complete answer (status line, headers, Content-Length or chunked body).
RawResponse parse_response(const std::string& raw);

// One connection: send bytes, read what arrives.
class RawConnection {
 public:
  // A nonzero `receive_buffer` is set before connecting, so a client that stops reading stalls the
  // server after a few answers rather than after the system's default window.
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0);
  ~RawConnection();
  void send(const std::string& bytes);
  void shutdown_send();  // the client's end of the stream: the server reads end of file
  // Reads until `needle` has arrived (true) or `limit` passed / the peer closed (false). The limits
  // are generous: under Wine on a busy machine a 4 MiB exchange takes seconds.
  bool read_until(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Reads until the peer closes or `limit` passes.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(30));
  const std::string& received() const { return received_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string received_;
};

// Sends one request with Connection: close and returns the parsed answer.
RawResponse http_exchange(std::uint16_t port, const std::string& request);

// A request text: method, target, headers ("Name: value" lines), body; adds Content-Length when
// there is a body and Connection: close.
std::string request_text(const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body = {});

// The headers an MCP client sends with the right key.
std::string mcp_headers(const std::string& session = {}, const std::string& extra = {});

// The JSON-RPC initialize body asking for `version`.
std::string initialize_body(const std::string& version = "2025-06-18",
                            const std::string& client = "test-client");

// Initializes a session over HTTP; its id.
std::string open_session(std::uint16_t port, const std::string& version = "2025-06-18",
                         const std::string& client = "test-client");

// The JSON messages of an event-stream body, in order (events without data left out).
std::vector<nlohmann::ordered_json> stream_messages(const std::string& body);

// POSTs one JSON-RPC request in a session and returns the one message of its answer stream.
nlohmann::ordered_json call(std::uint16_t port, const std::string& session,
                            const nlohmann::ordered_json& request, const std::string& extra_headers = {});

}  // namespace talvoro::testing
