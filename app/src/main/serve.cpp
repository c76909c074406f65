#include "main/serve.h"

#include <csignal>
#include <cstdio>
#include <future>

namespace talvoro::mcp {

std::optional<std::string> serve_mcp(Runtime& runtime, std::uint16_t port, ServerSetup setup) {
  McpServer server(runtime.io(), runtime.pool(), std::move(setup));
  if (auto error = server.bind(port)) return error;
  std::string line = "talvoro.exe on http://127.0.0.1:" + std::to_string(server.port()) + "/mcp\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  server.start();

  // serve_until_ctrl_c: without a handler the server keeps running rather than ending at once.
  std::promise<void> interrupted;
  boost::asio::signal_set signals(runtime.io());
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) {
    std::string warn =
        "talvoro: Ctrl+C cannot stop this server (" + ec.message() + "); it runs until the process ends\n";
    std::fputs(warn.c_str(), stderr);
  } else {
    signals.async_wait([&](const boost::system::error_code&, int) { interrupted.set_value(); });
  }
  interrupted.get_future().wait();
  server.shutdown();
  return std::nullopt;
}

void mcp_thread_main(std::uint16_t port, ServerSetup setup) {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    std::string line = std::string("talvoro: the MCP runtime could not be created: ") + e.what() + "\n";
    std::fputs(line.c_str(), stderr);
    return;
  }
  if (auto error = serve_mcp(*runtime, port, std::move(setup))) {
    std::string line = "talvoro: the MCP server did not start: " + *error + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace talvoro::mcp
