#include "main/serve.h"

#include <csignal>
#include <future>

#include "os/files.h"

namespace talvoro::mcp {

std::optional<std::string> serve_mcp(Runtime& runtime, std::uint16_t port, ServerSetup setup) {
  McpServer server(runtime, std::move(setup));
  if (auto error = server.bind(port)) return error;
  // Ctrl+C is caught before the start line: whoever waits for that line and then presses it
  // would otherwise end the process without a shutdown.
  boost::asio::signal_set signals(runtime.io());
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  // Through the process's standard error handle, which the window application points at its log.
  os::write_stderr("talvoro.exe on http://127.0.0.1:" + std::to_string(server.port()) + "/mcp\n");
  server.start();

  // serve_until_ctrl_c: without a handler the server keeps running rather than ending at once.
  std::promise<void> interrupted;
  if (ec) {
    os::write_stderr("talvoro: Ctrl+C cannot stop this server (" + ec.message() +
                     "); it runs until the process ends\n");
  } else {
    signals.async_wait([&](const boost::system::error_code&, int) { interrupted.set_value(); });
  }
  interrupted.get_future().wait();
  server.shutdown();
  return std::nullopt;
}

void mcp_thread_main(std::uint16_t port, ServerSetup setup) {
  // Never destroyed: tool work still running on its pool when the server ends may finish at any
  // time, and hands its result to the runtime.
  Runtime* runtime = nullptr;
  try {
    runtime = new Runtime;
  } catch (const std::exception& e) {
    os::write_stderr(std::string("talvoro: the MCP runtime could not be created: ") + e.what() + "\n");
    return;
  }
  if (auto error = serve_mcp(*runtime, port, std::move(setup)))
    os::write_stderr("talvoro: the MCP server did not start: " + *error + "\n");
  runtime->stop_io();
}

}  // namespace talvoro::mcp
