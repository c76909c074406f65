// The server over real loopback sockets: routes, the refusal table in its order, body limits,
// sessions, event streams and their timers on a manual clock.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "support/test_server.h"

namespace talvoro::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string kAuth = "Authorization: Bearer " + kTestKey + "\r\n";
const std::string kLocal = "Host: 127.0.0.1:8765\r\n";
const std::string kBothAccept = "Accept: application/json, text/event-stream\r\n";
const std::string kJsonType = "Content-Type: application/json\r\n";
const std::string kRefusal =
    R"({"error":"Talvoro: no access key or a wrong one. Connect this app from the Talvoro window (Подключения / Connections)."})";

class ServerTest : public ::testing::Test {
 protected:
  TestServer server;
  std::uint16_t port() { return server.port(); }
};

// The server on a manual clock that outlives it: a stream the server ends after a test's last
// line still reads the clock.
class ManualClockServerTest : public ::testing::Test {
 protected:
  os::ManualClock clock;
  os::ScopedClock scoped{clock};
  TestServer server;
  std::uint16_t port() { return server.port(); }
};

struct Case {
  std::string name;
  std::string request;
  int status;
  std::string body;  // exact, unless empty and `body_contains` is set
  std::string body_contains;
  std::string header = {}, header_value = {};
};

TEST_F(ServerTest, RefusalTable) {
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  const std::string init = initialize_body();
  const std::vector<Case> cases = {
      {"health needs no key",
       request_text("GET", "/health", kLocal),
       200,
       R"({"capture":{},"scans":0,"app":"talvoro","paused":false,"readonly":false,"calls":0})",
       {},
       "content-type",
       "application/json"},
      {"health by POST", request_text("POST", "/health", kLocal), 405, "", {}, "allow", "GET, HEAD"},
      {"unknown path without key",
       request_text("GET", "/", kLocal),
       401,
       kRefusal,
       {},
       "www-authenticate",
       R"(Bearer realm="talvoro")"},
      {"unknown path with key", request_text("GET", "/nothing", kLocal + kAuth), 404, ""},
      {"a neighbour of /mcp is no /mcp", request_text("POST", "/mcpx", kLocal + kAuth), 404, ""},
      {"mcp without key", request_text("POST", "/mcp", kLocal + kBothAccept + kJsonType, init), 401,
       kRefusal},
      {"key before Host",
       request_text("POST", "/mcp", "Host: evil.example\r\nAuthorization: Bearer wrong\r\n", init), 401,
       kRefusal},
      {"lower-case scheme word",
       request_text("GET", "/x", kLocal + "Authorization: bearer " + kTestKey + "\r\n"), 404, ""},
      {"two blanks after Bearer",
       request_text("GET", "/x", kLocal + "Authorization: Bearer  " + kTestKey + "\r\n"), 401, kRefusal},
      {"blanks around the header value",
       request_text("GET", "/x", kLocal + "Authorization:   Bearer " + kTestKey + " \t\r\n"), 404, ""},
      {"non-ASCII byte in the key header",
       request_text("GET", "/x", kLocal + "Authorization: Bearer " + kTestKey + "\xC3\xA9\r\n"), 401,
       kRefusal},
      {"missing Host",
       request_text("POST", "/mcp", kAuth + kBothAccept + kJsonType, init),
       400,
       "Bad Request: missing Host header",
       {},
       "content-type",
       "text/plain; charset=utf-8"},
      {"Host with a foreign byte", request_text("POST", "/mcp", "Host: loc\xC3\xA4lhost\r\n" + kAuth, init),
       400, "Bad Request: Invalid Host header encoding"},
      {"Host that is no host", request_text("POST", "/mcp", "Host: local host:80\r\n" + kAuth, init), 400,
       "Bad Request: Invalid Host header"},
      {"Host with a bad port", request_text("POST", "/mcp", "Host: localhost:80a\r\n" + kAuth, init), 400,
       "Bad Request: Invalid Host header"},
      {"Host 127.0.0.2", request_text("POST", "/mcp", "Host: 127.0.0.2:8765\r\n" + kAuth, init), 403,
       "Forbidden: Host header is not allowed"},
      {"Host of another name", request_text("POST", "/mcp", "Host: talvoro.example\r\n" + kAuth, init), 403,
       "Forbidden: Host header is not allowed"},
      {"PUT",
       request_text("PUT", "/mcp", kLocal + kAuth),
       405,
       "Method Not Allowed",
       {},
       "allow",
       "GET, POST, DELETE"},
      {"POST accepting only JSON",
       request_text("POST", "/mcp", kLocal + kAuth + "Accept: application/json\r\n" + kJsonType, init), 406,
       "Not Acceptable: Client must accept both application/json and text/event-stream"},
      {"POST of text",
       request_text("POST", "/mcp", kLocal + kAuth + kBothAccept + "Content-Type: text/plain\r\n", init), 415,
       "Unsupported Media Type: Content-Type must be application/json"},
      {"GET accepting only JSON",
       request_text("GET", "/mcp", kLocal + kAuth + "Accept: application/json\r\n"), 406,
       "Not Acceptable: Client must accept text/event-stream"},
      {"POST of a non-initialize without session", request_text("POST", "/mcp", mcp_headers(), ping), 400,
       "Bad Request: Session ID is required"},
      {"GET without session", request_text("GET", "/mcp", kLocal + kAuth + "Accept: text/event-stream\r\n"),
       400, "Bad Request: Session ID is required"},
      {"DELETE without session", request_text("DELETE", "/mcp", kLocal + kAuth), 400,
       "Bad Request: Session ID is required"},
      {"unknown session", request_text("POST", "/mcp", mcp_headers("no-such-session"), ping), 404,
       "Not Found: Session not found"},
      {"unsupported protocol header",
       request_text("POST", "/mcp", mcp_headers({}, "MCP-Protocol-Version: 2024-10-07\r\n"), init), 400,
       "Bad Request: Unsupported MCP-Protocol-Version: 2024-10-07"},
      // The version header is looked at with the method: before the body and the session.
      {"protocol header before the session",
       request_text("POST", "/mcp", mcp_headers("no-such-session", "MCP-Protocol-Version: 1999-01-01\r\n"),
                    ping),
       400, "Bad Request: Unsupported MCP-Protocol-Version: 1999-01-01"},
      {"protocol header before the body",
       request_text("POST", "/mcp", mcp_headers({}, "MCP-Protocol-Version: 1999-01-01\r\n"), "{not json"),
       400, "Bad Request: Unsupported MCP-Protocol-Version: 1999-01-01"},
      {"protocol header after the method",
       request_text("PUT", "/mcp", kLocal + kAuth + "MCP-Protocol-Version: 1999-01-01\r\n"), 405,
       "Method Not Allowed"},
      {"protocol header with a foreign byte",
       request_text("POST", "/mcp", mcp_headers({}, "MCP-Protocol-Version: 2025-06-18\xC3\xA9\r\n"), init),
       400, "Bad Request: Invalid MCP-Protocol-Version header encoding"},
      {"body that is no JSON",
       request_text("POST", "/mcp", mcp_headers(), "{not json"),
       400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
       {},
       "content-type",
       "application/json"},
      {"JSON that is no message", request_text("POST", "/mcp", mcp_headers(), "[1,2]"), 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {"foreign Origin on /health",
       request_text("GET", "/health", kLocal + "Origin: http://evil.example\r\n"), 403,
       "Forbidden: Origin is not allowed"},
      {"foreign Origin on /mcp",
       request_text("POST", "/mcp", mcp_headers({}, "Origin: https://localhost.evil.example\r\n"), init), 403,
       "Forbidden: Origin is not allowed"},
      {"loopback Origin",
       request_text("GET", "/health", kLocal + "Origin: http://localhost:3000\r\n"),
       200,
       {},
       "\"app\":\"talvoro\""},
      // A page of another site whose name resolves to loopback sends its own name as the Host.
      {"health for a foreign Host", request_text("GET", "/health", "Host: rebound.example:8765\r\n"), 403,
       "Forbidden: Host header is not allowed"},
      {"health without Host", request_text("GET", "/health", ""), 400, "Bad Request: missing Host header"},
      {"health for [::1]", request_text("GET", "/health", "Host: [::1]:8765\r\n"), 200, {}, "\"app\":"},
      {"two Host headers on /health", request_text("GET", "/health", kLocal + "Host: rebound.example\r\n"),
       400, "Bad Request: duplicate Host header"},
      {"two Host headers on /mcp", request_text("POST", "/mcp", mcp_headers({}, "Host: localhost\r\n"), init),
       400, "Bad Request: duplicate Host header"},
      {"two Origin headers",
       request_text("GET", "/health", kLocal + "Origin: http://localhost\r\nOrigin: http://evil.example\r\n"),
       400, "Bad Request: duplicate Origin header"},
      {"bad chunk size",
       "POST /mcp HTTP/1.1\r\n" + mcp_headers() +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n",
       400, "Bad Request: malformed request body"},
      {"chunk size past 64 bits",
       "POST /mcp HTTP/1.1\r\n" + mcp_headers() +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n1ffffffffffffffffff\r\nx",
       400, "Bad Request: malformed request body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponse r = http_exchange(port(), c.request);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.body_contains.empty()) {
      EXPECT_NE(r.body.find(c.body_contains), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.header.empty()) {
      EXPECT_EQ(r.header(c.header), c.header_value);
    }
  }
}

TEST_F(ServerTest, AllowedHostVariantsReachTheTransport) {
  for (std::string host :
       {"localhost:8765", "LOCALHOST", "127.0.0.1", "[::1]:8765", "[::1]", "LocalHost:1"}) {
    SCOPED_TRACE(host);
    auto r = http_exchange(
        port(), request_text("POST", "/mcp", "Host: " + host + "\r\n" + kAuth + kBothAccept + kJsonType,
                             initialize_body()));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.header("mcp-session-id").empty());
  }
}

TEST_F(ServerTest, HeadHealthHasTheHeadersWithoutTheBody) {
  RawResponse get = http_exchange(port(), request_text("GET", "/health", kLocal));
  RawConnection c(port());
  c.send(request_text("HEAD", "/health", kLocal));
  std::string raw = c.read_all();
  RawResponse head = parse_response(raw);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), "");
}

TEST_F(ServerTest, BodyLimitIsExactlyFourMebibytes) {
  const std::size_t limit = 4'194'304;
  // All blanks: read in full it is no JSON (400); one byte more is refused before parsing (413).
  RawResponse at =
      http_exchange(port(), request_text("POST", "/mcp", mcp_headers(), std::string(limit, ' ')));
  EXPECT_EQ(at.status, 400);
  EXPECT_NE(at.body.find("Parse error"), std::string::npos);
  RawResponse over =
      http_exchange(port(), request_text("POST", "/mcp", mcp_headers(), std::string(limit + 1, ' ')));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "Payload Too Large: request body exceeds 4194304 bytes");
  // Without a length the count is made while reading.
  std::string chunked =
      "POST /mcp HTTP/1.1\r\n" + mcp_headers() + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 4; ++i) chunked += "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  chunked += "1\r\n \r\n0\r\n\r\n";
  RawResponse over_chunked = http_exchange(port(), chunked);
  EXPECT_EQ(over_chunked.status, 413);
}

TEST_F(ServerTest, ExpectContinueGetsTheGoAheadBeforeTheBody) {
  std::string body = initialize_body();
  RawConnection c(port());
  c.send("POST /mcp HTTP/1.1\r\n" + mcp_headers() + "Expect: 100-continue\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(c.read_until("HTTP/1.1 100 Continue\r\n\r\n"));
  c.send(body);
  std::string raw = c.read_all();
  EXPECT_EQ(parse_response(raw.substr(raw.find("\r\n\r\n") + 4)).status, 200);
}

TEST_F(ServerTest, SubPathsAndTrailingSlashBehaveLikeMcp) {
  for (std::string target : {"/mcp/", "/mcp/one/more", "/mcp?x=1"}) {
    SCOPED_TRACE(target);
    auto r = http_exchange(port(), request_text("POST", target, mcp_headers(), initialize_body()));
    EXPECT_EQ(r.status, 200);
  }
}

TEST_F(ServerTest, InitializeOpensAStreamWithIdAndRetryThenTheAnswer) {
  auto r = http_exchange(port(), request_text("POST", "/mcp", mcp_headers(), initialize_body("2025-06-18")));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/event-stream");
  std::string session = r.header("mcp-session-id");
  EXPECT_GE(session.size(), 22u);  // at least 128 random bits
  EXPECT_EQ(r.body.rfind("id: ", 0), 0u) << r.body;
  EXPECT_NE(r.body.find("\nretry: 3000\n"), std::string::npos);
  auto messages = stream_messages(r.body);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["result"]["protocolVersion"], "2025-06-18");
}

TEST_F(ServerTest, NotificationsAreAcceptedWithoutBody) {
  std::string session = open_session(port());
  auto r = http_exchange(port(), request_text("POST", "/mcp", mcp_headers(session),
                                              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.body, "");
  auto passes = http_exchange(
      port(), request_text("POST", "/mcp", mcp_headers(session, "MCP-Protocol-Version: 2025-06-18\r\n"),
                           R"({"jsonrpc":"2.0","id":5,"method":"ping"})"));
  EXPECT_EQ(passes.status, 200);
}

TEST_F(ServerTest, DeleteEndsTheSession) {
  std::string session = open_session(port());
  auto del = http_exchange(port(), request_text("DELETE", "/mcp", mcp_headers(session)));
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, "");
  auto after = http_exchange(port(), request_text("POST", "/mcp", mcp_headers(session),
                                                  R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(after.status, 404);
}

TEST_F(ServerTest, OneStandaloneStreamPerSession) {
  std::string session = open_session(port());
  RawConnection first(port());
  first.send(request_text("GET", "/mcp", mcp_headers(session)));
  ASSERT_TRUE(first.read_until("retry: 3000"));
  auto second = http_exchange(port(), request_text("GET", "/mcp", mcp_headers(session)));
  EXPECT_EQ(second.status, 409);
}

TEST_F(ServerTest, LastEventIdResumesTheStreamOfACallWhoseClientHungUp) {
  close_gate();
  std::string session = open_session(port());
  std::string opening_id;
  {
    RawConnection first(port());
    first.send(request_text("POST", "/mcp", mcp_headers(session),
                            R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"gate"}})"));
    ASSERT_TRUE(first.read_until("retry: 3000"));
    auto at = first.received().find("id: ");
    opening_id = first.received().substr(at + 4, first.received().find('\n', at) - at - 4);
  }  // hangs up while the tool still runs
  RawConnection resumed(port());
  resumed.send(request_text("GET", "/mcp", mcp_headers(session, "Last-Event-ID: " + opening_id + "\r\n")));
  ASSERT_TRUE(resumed.read_until("200 OK"));
  open_gate();
  std::string raw = resumed.read_all();
  RawResponse replay = parse_response(raw);
  EXPECT_EQ(replay.status, 200);
  auto messages = stream_messages(replay.body);
  ASSERT_EQ(messages.size(), 1u) << raw;
  EXPECT_EQ(messages[0]["id"], 9);
  EXPECT_EQ(messages[0]["result"]["content"][0]["text"], "through");
  // Everything of that stream has been delivered now: nothing is left to resume.
  auto nothing = http_exchange(
      port(), request_text("GET", "/mcp", mcp_headers(session, "Last-Event-ID: " + opening_id + "\r\n")));
  EXPECT_EQ(nothing.status, 204);
}

TEST_F(ManualClockServerTest, KeepAliveCommentEveryFifteenSeconds) {
  std::string session = open_session(port());
  RawConnection stream(port());
  stream.send(request_text("GET", "/mcp", mcp_headers(session)));
  ASSERT_TRUE(stream.read_until("retry: 3000"));
  clock.advance(std::chrono::seconds(14));
  server.server().sweep();
  EXPECT_FALSE(stream.read_until("\r\n:\n\n", std::chrono::milliseconds(200)));
  clock.advance(std::chrono::seconds(1));
  server.server().sweep();
  EXPECT_TRUE(stream.read_until("\r\n:\n\n"));
}

TEST_F(ManualClockServerTest, IdleSessionExpiresAfterThreeHundredSeconds) {
  std::string kept = open_session(port());
  std::string idle = open_session(port());
  clock.advance(std::chrono::seconds(200));
  call(port(), kept, Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}});
  clock.advance(std::chrono::seconds(101));
  server.server().sweep();
  auto gone = http_exchange(
      port(), request_text("POST", "/mcp", mcp_headers(idle), R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "Not Found: Session not found");
  auto alive = http_exchange(
      port(), request_text("POST", "/mcp", mcp_headers(kept), R"({"jsonrpc":"2.0","id":3,"method":"ping"})"));
  EXPECT_EQ(alive.status, 200);
}

TEST_F(ServerTest, KeepAliveConnectionCarriesSeveralRequests) {
  RawConnection c(port());
  std::string get = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
  c.send(get);
  ASSERT_TRUE(c.read_until("\"calls\":0}"));
  c.send(get);
  EXPECT_TRUE(c.read_until("\"calls\":0}HTTP/1.1 200 OK"));
}

TEST_F(ServerTest, TruncatedChunkedBodyIsAnswered) {
  RawConnection c(port());
  c.send("POST /mcp HTTP/1.1\r\n" + mcp_headers() + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc");
  c.shutdown_send();
  RawResponse r = parse_response(c.read_all());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Bad Request: malformed request body");
}

// An HTTP/1.0 client reads no chunks: the stream is the rest of the connection.
TEST_F(ServerTest, Http10GetsACloseDelimitedStream) {
  std::string body = initialize_body();
  RawConnection c(port());
  c.send("POST /mcp HTTP/1.0\r\n" + mcp_headers() +
         "Connection: keep-alive\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string raw = c.read_all();
  EXPECT_EQ(raw.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << raw;
  RawResponse r = parse_response(raw);
  EXPECT_FALSE(r.has("transfer-encoding"));
  EXPECT_EQ(r.header("connection"), "close");
  auto messages = stream_messages(r.body);
  ASSERT_EQ(messages.size(), 1u) << raw;
  EXPECT_EQ(messages[0]["result"]["protocolVersion"], "2025-06-18");
}

// A cancellation that comes after its request was answered is dropped; kept, it would silence the
// answer to a later request that uses the same id.
TEST_F(ServerTest, LateCancellationDoesNotSilenceALaterRequest) {
  std::string session = open_session(port());
  Json echo{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}};
  EXPECT_EQ(call(port(), session, echo)["id"], 5);
  auto cancel = http_exchange(
      port(),
      request_text("POST", "/mcp", mcp_headers(session),
                   R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"));
  EXPECT_EQ(cancel.status, 202);
  Json again = call(port(), session, echo);
  EXPECT_EQ(again["id"], 5);
  EXPECT_TRUE(again.contains("result")) << again.dump();
}

TEST_F(ServerTest, CancellationOfACallInFlightEndsItsStreamWithoutAnAnswer) {
  close_gate();
  std::string session = open_session(port());
  RawConnection c(port());
  c.send(request_text("POST", "/mcp", mcp_headers(session),
                      R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"gate"}})"));
  ASSERT_TRUE(c.read_until("retry: 3000"));
  auto cancel = http_exchange(
      port(),
      request_text("POST", "/mcp", mcp_headers(session),
                   R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":8}})"));
  EXPECT_EQ(cancel.status, 202);
  EXPECT_TRUE(c.read_until("\r\n0\r\n\r\n"));
  open_gate();
  EXPECT_TRUE(stream_messages(parse_response(c.received()).body).empty()) << c.received();
  // Once the call has ended the session has nothing in flight: it may make room for a newcomer.
  bool busy = true;
  for (int i = 0; i < 2000 && busy; ++i) {
    busy = server.server().transport().session_busy(session);
    if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(busy);
}

TEST_F(ServerTest, ADroppedStandaloneStreamIsNoConflict) {
  std::string session = open_session(port());
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    {
      RawConnection stream(port());
      stream.send(request_text("GET", "/mcp", mcp_headers(session)));
      ASSERT_TRUE(stream.read_until("retry: 3000"));
    }  // the client drops it and asks again at once
  }
  RawConnection held(port());
  held.send(request_text("GET", "/mcp", mcp_headers(session)));
  ASSERT_TRUE(held.read_until("retry: 3000"));
  EXPECT_EQ(http_exchange(port(), request_text("GET", "/mcp", mcp_headers(session))).status, 409);
}

// Past 256 live sessions a new one ends the one idle the longest; its client gets 404.
TEST_F(ManualClockServerTest, SessionsAreCappedByEndingTheLongestIdle) {
  std::vector<std::string> sessions;
  for (std::size_t i = 0; i < 256; ++i) {
    sessions.push_back(open_session(port()));
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(server.server().transport().session_count(), 256u);
  const Json ping{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}};
  call(port(), sessions[0], ping);  // the oldest is busy again: the second is now the idlest
  std::string newest = open_session(port());
  EXPECT_EQ(server.server().transport().session_count(), 256u);
  auto evicted = http_exchange(port(), request_text("POST", "/mcp", mcp_headers(sessions[1]), ping.dump()));
  EXPECT_EQ(evicted.status, 404);
  for (const std::string& kept : {sessions[0], sessions[2], newest}) {
    EXPECT_EQ(call(port(), kept, ping)["result"].dump(), "{}");
  }
}

TEST(ServerCatalogue, OneCatalogueServesEverySession) {
  auto builds = std::make_shared<std::atomic<int>>(0);
  mcp::ServerSetup setup = test_setup();
  setup.build_router = [builds] {
    ++*builds;
    return test_router();
  };
  TestServer server(std::move(setup));
  for (int i = 0; i < 3; ++i) {
    std::string session = open_session(server.port());
    Json list = call(server.port(), session, Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
    EXPECT_EQ(list["result"]["tools"].size(), 8u);
  }
  EXPECT_EQ(builds->load(), 1);
}

// The I/O thread hands a large body to the blocking pool to parse; a small one it parses itself.
TEST(ServerParse, LargeBodiesAreParsedOnTheBlockingPool) {
  TestServer server;
  std::string session = open_session(server.port());
  auto notify = [&](std::size_t padding) {
    Json note{{"jsonrpc", "2.0"},
              {"method", "notifications/progress"},
              {"params", {{"pad", std::string(padding, 'p')}}}};
    return http_exchange(server.port(), request_text("POST", "/mcp", mcp_headers(session), note.dump()))
        .status;
  };
  EXPECT_EQ(notify(100), 202);
  EXPECT_EQ(server.runtime().pool().thread_count(), 0u);
  EXPECT_EQ(notify(1 << 20), 202);
  EXPECT_EQ(server.runtime().pool().thread_count(), 1u);
}

TEST(ServerStreams, StandaloneStreamHeadGoesOutAtOnce) {
  mcp::ServerSetup setup = test_setup();
  setup.timing.head_grace = std::chrono::seconds(20);  // longer than the client waits below
  TestServer server(std::move(setup));
  std::string session = open_session(server.port());
  RawConnection stream(server.port());
  stream.send(request_text("GET", "/mcp", mcp_headers(session)));
  EXPECT_TRUE(stream.read_until("retry: 3000", std::chrono::seconds(5)));
}

TEST(ServerStart, PortInUseGivesTheBindErrorText) {
  TestServer first;
  mcp::Runtime runtime(1);
  mcp::McpServer second(runtime, test_setup());
  auto error = second.bind(first.port());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text.rfind("port " + std::to_string(first.port()) + ": ", 0), 0u) << error->text;
  EXPECT_NE(error->text.find(" (os error "), std::string::npos) << error->text;
  EXPECT_TRUE(error->port_in_use);
}

}  // namespace
}  // namespace talvoro::testing
