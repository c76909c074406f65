// What the server keeps of its sessions, over real loopback sockets: the finished streams kept for
// a resumption, per session and for all of them, and the session cap, which never ends a session
// that waits for an answer.
#include <gtest/gtest.h>

#include <thread>

#include "os/clock.h"
#include "support/test_server.h"

namespace talvoro::testing {
namespace {

using Json = nlohmann::ordered_json;

const Json kEcho{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}};

// Calls `echo` and gives the id of its stream's opening event, from which a resumption starts.
std::string echo_stream(std::uint16_t port, const std::string& session) {
  RawResponse r = http_exchange(port, request_text("POST", "/mcp", mcp_headers(session), kEcho.dump()));
  EXPECT_EQ(r.status, 200) << r.body;
  auto at = r.body.find("id: ");
  return r.body.substr(at + 4, r.body.find('\n', at) - at - 4);
}

// A GET that resumes from the event: 204 while the finished stream is still known (it has nothing
// left to send), or a new standalone stream (200) once the server forgot it.
int resume_status(std::uint16_t port, const std::string& session, const std::string& event) {
  RawConnection c(port);
  c.send(request_text("GET", "/mcp", mcp_headers(session, "Last-Event-ID: " + event + "\r\n")));
  EXPECT_TRUE(c.read_until("\r\n\r\n"));
  return parse_response(c.received()).status;
}

TEST(KeptStreams, EachSessionKeepsItsNewestHundredFinishedStreams) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  TestServer server;
  std::string session = open_session(server.port());
  std::vector<std::string> streams;
  for (int i = 0; i < 150; ++i) streams.push_back(echo_stream(server.port(), session));
  // With the initialize stream, 151 finished: the newest 100 are known (a look at them opens no
  // stream), the others are forgotten.
  EXPECT_EQ(resume_status(server.port(), session, streams[50]), 204);
  EXPECT_EQ(resume_status(server.port(), session, streams[149]), 204);
  const std::size_t before = server.server().transport().kept_stream_bytes();
  EXPECT_EQ(resume_status(server.port(), session, streams[49]), 200);
  // The stream that resumption opened ends once the server sees the hangup.
  for (int i = 0; i < 5000 && server.server().transport().kept_stream_bytes() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The time bound still holds for those that are left.
  clock.advance(std::chrono::seconds(61));
  server.server().sweep();
  EXPECT_EQ(server.server().transport().kept_stream_bytes(), 0u);
  EXPECT_EQ(resume_status(server.port(), session, streams[149]), 200);
}

TEST(KeptStreams, AllSessionsTogetherKeepWithinTheirBytesOldestFirst) {
  mcp::ServerSetup setup = test_setup();
  setup.timing.kept_stream_bytes = 32 * 1024;
  TestServer server(std::move(setup));
  std::vector<std::string> sessions;
  std::vector<std::vector<std::string>> streams(4);
  for (int s = 0; s < 4; ++s) {
    sessions.push_back(open_session(server.port()));
    for (int i = 0; i < 100; ++i) streams[s].push_back(echo_stream(server.port(), sessions[s]));
  }
  EXPECT_LE(server.server().transport().kept_stream_bytes(), 32u * 1024);
  EXPECT_GT(server.server().transport().kept_stream_bytes(), 16u * 1024);
  EXPECT_EQ(resume_status(server.port(), sessions[0], streams[0][0]), 200);   // the oldest of all went
  EXPECT_EQ(resume_status(server.port(), sessions[3], streams[3][99]), 204);  // the newest stays
  EXPECT_EQ(resume_status(server.port(), sessions[3], streams[3][0]), 204);   // a younger session's oldest
}

// A session waiting for an answer is never the one that makes room: the call in flight is answered
// however many sessions came meanwhile; when every session waits, a newcomer hears when to retry.
TEST(SessionCap, OnlySessionsWithNothingInFlightMakeRoom) {
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  TestServer server;
  close_gate();
  const Json gate{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", {{"name", "gate"}}}};
  std::string waiting = open_session(server.port());
  RawConnection call_in_flight(server.port());
  call_in_flight.send(request_text("POST", "/mcp", mcp_headers(waiting), gate.dump()));
  ASSERT_TRUE(call_in_flight.read_until("retry: 3000"));
  clock.advance(std::chrono::seconds(1));
  std::vector<std::string> others;
  for (int i = 0; i < 300; ++i) {
    others.push_back(open_session(server.port()));
    clock.advance(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server.server().transport().session_count(), 256u);
  EXPECT_TRUE(server.server().transport().has_session(waiting));
  // The longest idle of the others went.
  EXPECT_FALSE(server.server().transport().has_session(others[44]));
  EXPECT_TRUE(server.server().transport().has_session(others[45]));

  // Every session busy: nothing can make room.
  std::vector<std::unique_ptr<RawConnection>> calls;
  for (std::size_t i = others.size() - 255; i < others.size(); ++i) {
    calls.push_back(std::make_unique<RawConnection>(server.port()));
    calls.back()->send(request_text("POST", "/mcp", mcp_headers(others[i]), gate.dump()));
  }
  for (auto& c : calls) ASSERT_TRUE(c->read_until("retry: 3000"));
  RawResponse refused =
      http_exchange(server.port(), request_text("POST", "/mcp", mcp_headers(), initialize_body()));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("retry-after"), "2");
  EXPECT_EQ(refused.body,
            "Service Unavailable: every one of the 256 sessions has a request in flight; try again shortly");

  open_gate();
  EXPECT_TRUE(call_in_flight.read_until("through")) << call_in_flight.received();
  for (auto& c : calls) EXPECT_TRUE(c->read_until("through"));
  EXPECT_EQ(
      call(server.port(), waiting, Json{{"jsonrpc", "2.0"}, {"id", 8}, {"method", "ping"}})["result"].dump(),
      "{}");
  EXPECT_FALSE(open_session(server.port()).empty());
}

}  // namespace
}  // namespace talvoro::testing
