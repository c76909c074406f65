#include "main/serve.h"

#include <csignal>
#include <future>
#include <memory>
#include <mutex>

#include "os/clock.h"
#include "os/files.h"
#include "os/socket.h"
#include "shell/port_handover.h"
#include "ui/loop/server_state.h"

namespace talvoro::mcp {

namespace {

// Set once, by Ctrl+C or by whoever was handed `end`; it may be set after the server is gone.
struct EndSignal {
  std::once_flag once;
  std::promise<void> promise;
  void fire() {
    std::call_once(once, [this] { promise.set_value(); });
  }
};

std::optional<BindFailure> bind_with_handover(McpServer& server, std::uint16_t port,
                                              const ServeOptions& options) {
  std::optional<BindFailure> failure = server.bind(port);
  if (!failure || !failure->port_in_use || !options.ask_holder_to_leave || !options.ask_holder_to_leave())
    return failure;
  const os::SteadyTime deadline = os::clock().now() + kPortHandoverLimit;
  while (failure && failure->port_in_use && os::clock().now() < deadline) {
    os::clock().sleep_for(kPortHandoverPoll);
    failure = server.bind(port);
  }
  return failure;
}

}  // namespace

std::optional<BindFailure> serve_mcp(Runtime& runtime, std::uint16_t port, ServerSetup setup,
                                     ServeOptions options) {
  McpServer server(runtime, std::move(setup));
  if (auto failure = bind_with_handover(server, port, options)) {
    if (failure->port_in_use && os::loopback_listener_owner(port) == os::SocketOwner::OtherUser)
      os::write_stderr("talvoro: the program on port " + std::to_string(port) +
                       " is not this user's Talvoro\n");
    return failure;
  }
  // Ctrl+C is caught before the start line: whoever waits for that line and then presses it
  // would otherwise end the process without a shutdown.
  boost::asio::signal_set signals(runtime.io());
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  // Through the process's standard error handle, which the window application points at its log.
  os::write_stderr("talvoro.exe on http://127.0.0.1:" + std::to_string(server.port()) + "/mcp\n");
  server.start();

  auto ended = std::make_shared<EndSignal>();
  std::future<void> end = ended->promise.get_future();
  // serve_until_ctrl_c: without a handler the server keeps running rather than ending at once.
  if (ec) {
    os::write_stderr("talvoro: Ctrl+C cannot stop this server (" + ec.message() +
                     "); it runs until the process ends\n");
  } else {
    signals.async_wait([ended](const boost::system::error_code& e, int) {
      if (!e) ended->fire();
    });
  }
  if (options.serving) options.serving([ended] { ended->fire(); });
  end.wait();
  boost::system::error_code ignored;
  signals.cancel(ignored);
  server.shutdown();
  return std::nullopt;
}

void mcp_thread_main(std::uint16_t port, const ServerSetup& setup, const std::function<bool()>& try_again) {
  set_server_state({ServerPhase::Starting, port, {}});
  // Never destroyed: tool work still running on its pool when the server ends may finish at any
  // time, and hands its result to the runtime.
  Runtime* runtime = nullptr;
  try {
    runtime = new Runtime;
  } catch (const std::exception& e) {
    os::write_stderr(std::string("talvoro: the MCP runtime could not be created: ") + e.what() + "\n");
    set_server_state({ServerPhase::Failed, port, e.what()});
    return;
  }
  std::optional<shell::HandoverClaim> claim;
  ServeOptions options;
  options.ask_holder_to_leave = [&] {
    claim = shell::HandoverClaim::ask(port);
    if (claim)
      os::write_stderr("talvoro: port " + std::to_string(port) +
                       " is served by Talvoro without a window; it is asked to hand the port over\n");
    return claim.has_value();
  };
  options.serving = [&](const std::function<void()>&) {
    claim.reset();
    set_server_state({ServerPhase::Serving, port, {}});
  };
  // Until it serves, the window says why; the same failure every few seconds is logged once.
  std::string logged;
  for (;;) {
    std::optional<BindFailure> failure = serve_mcp(*runtime, port, setup, options);
    if (!failure) break;
    claim.reset();
    if (failure->text != logged)
      os::write_stderr("talvoro: the MCP server did not start: " + failure->text + "\n");
    logged = failure->text;
    set_server_state(
        {failure->port_in_use ? ServerPhase::PortInUse : ServerPhase::Failed, port, failure->text});
    if (!try_again()) break;
    os::clock().sleep_for(kRebindPause);
  }
  runtime->stop_io();
}

}  // namespace talvoro::mcp
