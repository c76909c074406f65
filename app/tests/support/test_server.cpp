#include "test_server.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>
#include <boost/asio.hpp>

#include "base/base64.h"

namespace talvoro::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {

tools::ToolResult text_result(std::string text) {
  tools::ToolResult r;
  r.content.push_back(Json{{"type", "text"}, {"text", std::move(text)}});
  return r;
}

// A 1x1 PNG: enough header for the picture size of the activity record.
std::string tiny_png_base64() {
  static const std::uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                                     0x0D, 'I',  'H',  'D',  'R',  0,    0,    0,    3,    0,    0,
                                     0,    2,    8,    6,    0,    0,    0,    0x72, 0xB6, 0x0D, 0x24};
  return base64_encode(png);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int waiters = 0;
  int entries = 0;
};

Gate& gate() {
  static Gate g;
  return g;
}

}  // namespace

void close_gate() {
  std::lock_guard lock(gate().mutex);
  gate().open = false;
}

int gate_waiters() {
  std::lock_guard lock(gate().mutex);
  return gate().waiters;
}

int gate_entries() {
  std::lock_guard lock(gate().mutex);
  return gate().entries;
}

void open_gate() {
  {
    std::lock_guard lock(gate().mutex);
    gate().open = true;
  }
  gate().cv.notify_all();
}

tools::ToolRouter test_router() {
  tools::ToolRouter router;
  auto add = [&](std::string name, tools::ToolCallHandler handler) {
    tools::Tool tool{name, "test tool " + name, Json{{"type", "object"}}};
    router[name] = tools::ToolEntry{tool, std::move(handler)};
  };
  add("echo", [](const nlohmann::json& args, const tools::CallContext& ctx) -> tools::CallOutcome {
    return text_result(args.dump() + " from " + ctx.client_name);
  });
  add("pic", [](const nlohmann::json&, const tools::CallContext&) -> tools::CallOutcome {
    tools::ToolResult r = text_result("first");
    r.content.push_back(Json{{"type", "image"}, {"data", tiny_png_base64()}, {"mimeType", "image/png"}});
    r.content.push_back(Json{{"type", "text"}, {"text", "second"}});
    return r;
  });
  add("fail", [](const nlohmann::json&, const tools::CallContext&) -> tools::CallOutcome {
    tools::ToolResult r = text_result("Error executing tool fail: ValueError: no");
    r.is_error = true;
    return r;
  });
  add("reject", [](const nlohmann::json&, const tools::CallContext&) -> tools::CallOutcome {
    return tools::JsonRpcError{-32602, "failed to deserialize parameters: missing field"};
  });
  add("boom", [](const nlohmann::json&, const tools::CallContext&) -> tools::CallOutcome {
    throw std::runtime_error("exploded");
  });
  add("gate", [](const nlohmann::json&, const tools::CallContext&) -> tools::CallOutcome {
    std::unique_lock lock(gate().mutex);
    ++gate().entries;
    ++gate().waiters;
    gate().cv.wait(lock, [] { return gate().open; });
    --gate().waiters;
    return text_result("through");
  });
  add("blank", [](const nlohmann::json&, const tools::CallContext&) -> tools::CallOutcome {
    return tools::ToolResult{};
  });
  add("big", [](const nlohmann::json& args, const tools::CallContext&) -> tools::CallOutcome {
    return text_result(std::string(args.value("bytes", std::size_t{0}), 'b'));
  });
  router["gate"].heavy = [](const Json& args) { return args.value("heavy", false); };
  return router;
}

mcp::ServerSetup test_setup() {
  mcp::ServerSetup setup;
  setup.access_key = [] { return kTestKey; };
  setup.health_document = [] {
    return mcp::health_document(Json{{"capture", Json::object()}, {"scans", 0}}, false, false, 0);
  };
  setup.build_router = test_router;
  return setup;
}

TestServer::TestServer(mcp::ServerSetup setup, std::size_t heavy_calls)
    : runtime_(2, heavy_calls), server_(std::make_unique<mcp::McpServer>(runtime_, std::move(setup))) {
  auto error = server_->bind(0);
  EXPECT_FALSE(error) << error->text;
  server_->start();
}

TestServer::~TestServer() {
  server_->shutdown();
  server_.reset();
}

struct RawConnection::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  bool closed = false;
};

RawConnection::RawConnection(std::uint16_t port, int receive_buffer) : impl_(std::make_unique<Impl>()) {
  if (receive_buffer > 0) {
    impl_->socket.open(tcp::v4());
    impl_->socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  }
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
}

RawConnection::~RawConnection() {
  boost::system::error_code ec;
  impl_->socket.close(ec);
}

void RawConnection::send(const std::string& bytes) {
  asio::write(impl_->socket, asio::buffer(bytes));
}

void RawConnection::shutdown_send() {
  impl_->socket.shutdown(tcp::socket::shutdown_send);
}

bool RawConnection::read_until(const std::string& needle, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<char> buf(65536);
  while (received_.find(needle) == std::string::npos) {
    if (impl_->closed || std::chrono::steady_clock::now() >= deadline) return false;
    bool done = false;
    impl_->socket.async_read_some(asio::buffer(buf), [&](boost::system::error_code ec, std::size_t n) {
      done = true;
      if (!ec)
        received_.append(buf.data(), n);
      else if (ec != asio::error::operation_aborted)
        impl_->closed = true;
    });
    impl_->io.restart();
    impl_->io.run_for(deadline - std::chrono::steady_clock::now());
    if (!done) {
      impl_->socket.cancel();
      impl_->io.restart();
      impl_->io.run();
      return received_.find(needle) != std::string::npos;
    }
  }
  return true;
}

std::string RawConnection::read_all(std::chrono::milliseconds limit) {
  read_until(std::string("\0never\0", 7), limit);
  return received_;
}

RawResponse parse_response(const std::string& raw) {
  RawResponse r;
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return r;
  std::string head = raw.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  if (status_line.size() >= 12) r.status = std::stoi(status_line.substr(9, 3));
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers[lower(line.substr(0, colon))] = value;
    }
    pos = e + 2;
  }
  std::string rest = raw.substr(head_end + 4);
  if (lower(r.header("transfer-encoding")) == "chunked") {
    std::size_t p = 0;
    for (;;) {
      std::size_t e = rest.find("\r\n", p);
      if (e == std::string::npos) break;
      std::size_t size = std::stoul(rest.substr(p, e - p), nullptr, 16);
      if (size == 0) break;
      r.body += rest.substr(e + 2, size);
      p = e + 2 + size + 2;
    }
  } else if (r.has("content-length")) {
    r.body = rest.substr(0, std::stoul(r.header("content-length")));
  } else {
    r.body = rest;
  }
  return r;
}

RawResponse http_exchange(std::uint16_t port, const std::string& request) {
  RawConnection c(port);
  c.send(request);
  return parse_response(c.read_all());
}

std::string request_text(const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body) {
  std::string r = method + " " + target + " HTTP/1.1\r\n" + headers;
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Connection: close\r\n\r\n" + body;
  return r;
}

std::string mcp_headers(const std::string& session, const std::string& extra) {
  std::string h = "Host: 127.0.0.1:8765\r\nAuthorization: Bearer " + kTestKey +
                  "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
  if (!session.empty()) h += "Mcp-Session-Id: " + session + "\r\n";
  return h + extra;
}

std::string initialize_body(const std::string& version, const std::string& client) {
  Json body{{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "initialize"},
            {"params",
             {{"protocolVersion", version},
              {"capabilities", Json::object()},
              {"clientInfo", {{"name", client}, {"version", "1"}}}}}};
  return body.dump();
}

std::string open_session(std::uint16_t port, const std::string& version, const std::string& client) {
  auto r = http_exchange(port, request_text("POST", "/mcp", mcp_headers(), initialize_body(version, client)));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.header("mcp-session-id");
}

std::vector<Json> stream_messages(const std::string& body) {
  std::vector<Json> out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find("\n\n", pos);
    if (end == std::string::npos) end = body.size();
    std::string event = body.substr(pos, end - pos);
    std::string data;
    std::size_t lp = 0;
    while (lp < event.size()) {
      std::size_t le = event.find('\n', lp);
      if (le == std::string::npos) le = event.size();
      std::string line = event.substr(lp, le - lp);
      if (line.rfind("data: ", 0) == 0) data += line.substr(6);
      lp = le + 1;
    }
    if (!data.empty()) out.push_back(Json::parse(data));
    pos = end + 2;
  }
  return out;
}

Json call(std::uint16_t port, const std::string& session, const Json& request,
          const std::string& extra_headers) {
  auto r =
      http_exchange(port, request_text("POST", "/mcp", mcp_headers(session, extra_headers), request.dump()));
  EXPECT_EQ(r.status, 200) << r.body;
  auto messages = stream_messages(r.body);
  EXPECT_EQ(messages.size(), 1u) << r.body;
  return messages.empty() ? Json() : messages.front();
}

}  // namespace talvoro::testing
