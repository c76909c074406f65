// The line of heavy calls: no more run at once than its limit, the rest in the order they came, a
// waiting call whose client has gone dropped unrun; and the same over real loopback sockets, where
// a client that hangs up while its call waits in line costs nothing.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/heavy_calls.h"
#include "support/eventually.h"
#include "support/test_server.h"

namespace talvoro::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(HeavyCalls, TheLimitIsOnePerLogicalProcessorAndAtLeastFour) {
  const std::size_t cores = std::thread::hardware_concurrency();
  EXPECT_EQ(mcp::default_heavy_call_limit(), std::max<std::size_t>(4, cores));
  mcp::BlockingPool pool(4);
  EXPECT_EQ(mcp::HeavyCalls(pool).limit(), mcp::default_heavy_call_limit());
  EXPECT_EQ(mcp::HeavyCalls(pool, 3).limit(), 3u);
}

TEST(HeavyCalls, NoMoreRunAtOnceThanTheLimit) {
  mcp::BlockingPool pool(16);
  mcp::HeavyCalls heavy(pool, 3);
  std::atomic<int> running{0}, most{0}, left{12};
  std::promise<void> all_done;
  for (int i = 0; i < 12; ++i)
    heavy.submit(
        [&] {
          int now = ++running;
          for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          std::this_thread::sleep_for(10ms);
          --running;
          if (--left == 0) all_done.set_value();
        },
        [] {}, [] { return false; });
  all_done.get_future().wait();
  EXPECT_EQ(most.load(), 3);
  EXPECT_TRUE(eventually([&] { return heavy.running() == 0; }));
  EXPECT_EQ(heavy.waiting(), 0u);
}

// With room for one, the calls run in the order they came; those whose client had gone by their
// turn are dropped, not run.
TEST(HeavyCalls, WaitingCallsRunInOrderAndThoseWhoseClientWentAreDropped) {
  mcp::BlockingPool pool(4);
  mcp::HeavyCalls heavy(pool, 1);
  std::mutex mutex;
  std::vector<std::string> happened;
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::promise<void> first_started, last_done;
  heavy.submit(
      [&, go] {
        first_started.set_value();
        go.wait();
        std::lock_guard lock(mutex);
        happened.push_back("run 0");
      },
      [] {}, [] { return false; });
  first_started.get_future().wait();
  std::atomic<bool> gone[5] = {false, true, false, true, false};
  for (int i = 1; i <= 4; ++i)
    heavy.submit(
        [&, i] {
          std::lock_guard lock(mutex);
          happened.push_back("run " + std::to_string(i));
          if (i == 4) last_done.set_value();
        },
        [&, i] {
          std::lock_guard lock(mutex);
          happened.push_back("drop " + std::to_string(i));
        },
        [&, i] { return gone[i].load(); });
  EXPECT_EQ(heavy.running(), 1u);
  EXPECT_EQ(heavy.waiting(), 4u);
  gone[2] = false;
  gone[3] = true;  // its client left while it waited
  release.set_value();
  last_done.get_future().wait();
  EXPECT_EQ(happened, (std::vector<std::string>{"run 0", "drop 1", "run 2", "drop 3", "run 4"}));
}

std::string heavy_gate(int id) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", "gate"}, {"arguments", {{"heavy", true}}}}}}
      .dump();
}

// Over the server: two heavy calls run and two wait; an ordinary call still runs beside them. The
// client of the first waiting call hangs up: its call never runs, and the session is left with
// nothing in flight once the others are answered.
TEST(HeavyCallsThroughServer, WaitInLineAndAGoneClientsCallIsDroppedUnrun) {
  close_gate();
  TestServer server(test_setup(), 2);
  mcp::HeavyCalls& heavy = server.runtime().heavy_calls();
  const std::string session = open_session(server.port());
  const int entered = gate_entries();
  std::vector<std::unique_ptr<RawConnection>> calls;
  auto send = [&](const std::string& body) {
    calls.push_back(std::make_unique<RawConnection>(server.port()));
    calls.back()->send(request_text("POST", "/mcp", mcp_headers(session), body));
  };
  send(heavy_gate(1));
  send(heavy_gate(2));
  ASSERT_TRUE(eventually([] { return gate_waiters() == 2; }));
  send(heavy_gate(3));
  ASSERT_TRUE(eventually([&] { return heavy.waiting() == 1; }));
  send(heavy_gate(4));
  ASSERT_TRUE(eventually([&] { return heavy.waiting() == 2; }));
  send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"gate"}})");
  ASSERT_TRUE(eventually([] { return gate_waiters() == 3; }));
  EXPECT_EQ(heavy.running(), 2u);
  EXPECT_EQ(gate_entries(), entered + 3);

  calls[2].reset();  // the client of call 3 hangs up while its call waits
  open_gate();
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(calls[i]->read_until("through")) << i << calls[i]->received();
  EXPECT_TRUE(eventually([&] { return !server.server().transport().session_busy(session); }));
  EXPECT_EQ(gate_entries(), entered + 4) << "call 3 never ran";
  EXPECT_EQ(heavy.running(), 0u);
  EXPECT_EQ(heavy.waiting(), 0u);
}

}  // namespace
}  // namespace talvoro::testing
