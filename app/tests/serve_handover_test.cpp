// A server whose port another server holds: it binds once the holder, asked to give the port up,
// has let it go, and its clients start new sessions there; with nobody to ask, or a holder that
// stays, it reports the port in use.
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "main/serve.h"
#include "os/clock.h"
#include "support/test_server.h"

namespace talvoro::testing {
namespace {

using namespace std::chrono_literals;

const std::string kLocal = "Host: 127.0.0.1:8765\r\n";

int status_of(std::uint16_t port, const std::string& request) {
  return http_exchange(port, request).status;
}

TEST(ServeHandover, BindsOnceTheAskedHolderHasLetThePortGo) {
  auto holder = std::make_unique<TestServer>();
  const std::uint16_t port = holder->port();
  const std::string old_session = open_session(port);
  std::thread holder_ends;
  int asked = 0;
  std::promise<std::function<void()>> serving;
  mcp::ServeOptions options;
  options.ask_holder_to_leave = [&] {
    ++asked;
    // The holder lets go a moment later, as a process that ends does.
    holder_ends = std::thread([&] {
      std::this_thread::sleep_for(300ms);
      holder.reset();
    });
    return true;
  };
  options.serving = [&](std::function<void()> end) { serving.set_value(std::move(end)); };
  mcp::Runtime runtime(2);
  std::optional<mcp::BindFailure> failure;
  std::thread server([&] { failure = mcp::serve_mcp(runtime, port, test_setup(), options); });
  auto started = serving.get_future();
  ASSERT_EQ(started.wait_for(20s), std::future_status::ready);
  std::function<void()> end = started.get();

  EXPECT_EQ(asked, 1);
  EXPECT_EQ(status_of(port, request_text("GET", "/health", kLocal)), 200);
  // The old server's session is unknown here: the client starts a new one, as after any restart.
  EXPECT_EQ(status_of(port, request_text("POST", "/mcp", mcp_headers(old_session),
                                         R"({"jsonrpc":"2.0","id":2,"method":"ping"})")),
            404);
  EXPECT_FALSE(open_session(port).empty());

  end();
  server.join();
  holder_ends.join();
  runtime.stop_io();
  EXPECT_FALSE(failure);
}

TEST(ServeHandover, APortNobodyGivesUpIsReportedInUse) {
  struct Case {
    const char* what;
    bool holder_asked;  // a copy was asked, but it keeps the port
  };
  for (const Case& c : {Case{"nobody to ask", false}, Case{"a holder that stays", true}}) {
    SCOPED_TRACE(c.what);
    TestServer holder;
    os::ManualClock clock;
    os::ScopedClock scoped(clock);
    int asked = 0;
    bool served = false;
    mcp::ServeOptions options;
    options.ask_holder_to_leave = [&] {
      ++asked;
      return c.holder_asked;
    };
    options.serving = [&](std::function<void()> end) {
      served = true;
      end();
    };
    mcp::Runtime runtime(1);
    const os::SteadyTime start = clock.now();
    std::optional<mcp::BindFailure> failure = mcp::serve_mcp(runtime, holder.port(), test_setup(), options);
    runtime.stop_io();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->port_in_use) << failure->text;
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(served);
    EXPECT_EQ(clock.now() - start, c.holder_asked ? mcp::kPortHandoverLimit : std::chrono::nanoseconds(0));
    // The holder still serves.
    EXPECT_EQ(status_of(holder.port(), request_text("GET", "/health", kLocal)), 200);
  }
}

}  // namespace
}  // namespace talvoro::testing
