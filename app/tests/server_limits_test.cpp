// Clients that do not play along: one that sends and never reads, and requests still open when the
// server is asked to end. Neither may hold a connection, or the server, for ever.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/test_server.h"

namespace talvoro::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

mcp::ServerSetup short_limits() {
  mcp::ServerSetup setup = test_setup();
  setup.timing.write_limit = 300ms;
  setup.timing.shutdown_grace = 300ms;
  return setup;
}

// Sends its requests and never reads: once the socket buffers are full every write waits, and the
// write limit ends the connection.
TEST(ServerLimits, AClientThatNeverReadsLosesItsConnection) {
  struct Case {
    std::string name;
    std::function<std::string(std::uint16_t)> requests;
  };
  const std::vector<Case> cases = {
      {"many health requests in a row",
       [](std::uint16_t) {
         std::string one = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
         std::string all;
         for (int i = 0; i < 100'000; ++i) all += one;
         return all;
       }},
      {"one large answer",
       [](std::uint16_t port) {
         std::string session = open_session(port);
         Json big{{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "tools/call"},
                  {"params", {{"name", "big"}, {"arguments", {{"bytes", 32 << 20}}}}}};
         return request_text("POST", "/mcp", mcp_headers(session), big.dump());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(short_limits());
    std::string requests = c.requests(server.port());
    RawConnection stalled(server.port(), 4096);
    // The sending itself may stall once the server stops reading: it runs beside the wait.
    auto sent = std::async(std::launch::async, [&] {
      try {
        stalled.send(requests);
      } catch (const std::exception&) {
        // the server ended the connection first
      }
    });
    EXPECT_TRUE(eventually([&] { return server.server().connection_count() == 1; }));
    EXPECT_TRUE(eventually([&] { return server.server().connection_count() == 0; }));
    sent.wait();
  }
}

// A call still running when the server is asked to end has a short grace to finish, then it is
// answered with an error and its stream ends; the server does not wait for the tool.
TEST(ServerLimits, ShutdownAnswersWhatIsStillOpenAfterTheGrace) {
  close_gate();
  TestServer server(short_limits());
  std::string session = open_session(server.port());
  RawConnection waiting(server.port());
  waiting.send(request_text("POST", "/mcp", mcp_headers(session),
                            R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"gate"}})"));
  ASSERT_TRUE(waiting.read_until("retry: 3000"));
  auto ended = std::async(std::launch::async, [&] { server.server().shutdown(); });
  EXPECT_EQ(ended.wait_for(20s), std::future_status::ready);
  std::string raw = waiting.read_all(5s);
  auto messages = stream_messages(parse_response(raw).body);
  ASSERT_EQ(messages.size(), 1u) << raw;
  EXPECT_EQ(messages[0]["id"], 4);
  EXPECT_EQ(messages[0]["error"]["code"], -32603);
  EXPECT_EQ(messages[0]["error"]["message"],
            "talvoro's server stopped before this call was answered; call it again");
  open_gate();
}

// A call whose answer takes long keeps its stream alive with comment lines, which every reader of
// server-sent events skips, and its answer still comes at the end.
TEST(ServerLimits, APendingAnswerCarriesCommentLinesUntilItComes) {
  close_gate();
  mcp::ServerSetup setup = test_setup();
  setup.timing.keep_alive = 1s;
  TestServer server(setup);
  std::string session = open_session(server.port());
  RawConnection waiting(server.port());
  waiting.send(request_text("POST", "/mcp", mcp_headers(session),
                            R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"gate"}})"));
  ASSERT_TRUE(waiting.read_until("retry: 3000"));
  // Two of them, each a chunk of its own.
  ASSERT_TRUE(waiting.read_until("3\r\n:\n\n\r\n3\r\n:\n\n\r\n")) << waiting.received();
  open_gate();
  std::string raw = waiting.read_all(10s);
  auto messages = stream_messages(parse_response(raw).body);
  ASSERT_EQ(messages.size(), 1u) << raw;
  EXPECT_EQ(messages[0]["id"], 5);
  EXPECT_TRUE(messages[0].contains("result")) << raw;
}

// Servers that end right after their last connection: the waiter in the shutdown must not outlive
// the server's own bookkeeping (ThreadSanitizer watches this).
TEST(ServerLimits, EndingRightAfterTheLastConnectionIsClean) {
  for (int round = 0; round < 20; ++round) {
    TestServer server;
    RawConnection c(server.port());
    c.send(request_text("GET", "/health", "Host: localhost\r\n"));
    ASSERT_TRUE(c.read_until("\"calls\":0}"));
  }
}

// Connections that arrive while the server ends: each one accepted is waited for before the server
// is gone, even one whose own work has not begun (AddressSanitizer watches this).
TEST(ServerLimits, ConnectionsArrivingDuringTheEndAreWaitedFor) {
  for (int round = 0; round < 10; ++round) {
    auto server = std::make_unique<TestServer>();
    const std::uint16_t port = server->port();
    std::atomic<bool> stop{false};
    std::atomic<int> connected{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
      flood.emplace_back([&] {
        for (int i = 0; i < 5000 && !stop; ++i) {
          asio::io_context io;
          tcp::socket s(io);
          boost::system::error_code ec;
          s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
          if (ec) break;  // the listener is closed
          ++connected;
          asio::write(s, asio::buffer(std::string_view("GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n")),
                      ec);
        }
      });
    ASSERT_TRUE(eventually([&] { return connected.load() >= 20; }));
    server.reset();
    stop = true;
    for (std::thread& t : flood) t.join();
  }
}

}  // namespace
}  // namespace talvoro::testing
