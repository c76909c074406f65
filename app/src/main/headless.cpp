#include "main/headless.h"

#include <memory>
#include <system_error>
#include <thread>

#include "access/access_key.h"
#include "config/port.h"
#include "config/switches.h"
#include "engine/engine_status.h"
#include "main/serve.h"
#include "os/files.h"
#include "os/thread.h"
#include "shell/port_handover.h"
#include "tools/router.h"

namespace talvoro {

mcp::ServerSetup live_server_setup() {
  mcp::ServerSetup setup;
  // The live server always judges against the real key, never against the demo key.
  setup.access_key = [] { return access::access_key(); };
  setup.health_document = [] {
    std::uint64_t calls = engine::agent_action_count();
    return mcp::health_document(engine::engine_status_json(), is_paused(), is_read_only(), calls);
  };
  setup.build_router = [] { return tools::build_tool_router(); };
  return setup;
}

int run_headless_server() {
  engine::start_engine();
  access::access_key();
  std::uint16_t port = server_port();
  // Made before the bind: a window application that starts meanwhile finds it.
  auto handover = std::make_shared<shell::HandoverListener>(port);
  mcp::ServeOptions options;
  options.serving = [handover, port](std::function<void()> end) {
    try {
      os::keep_thread(std::thread([handover, port, end = std::move(end)] {
        os::set_current_thread_name("handover");
        if (!handover->wait()) return;
        os::write_stderr("talvoro: the Talvoro window takes over port " + std::to_string(port) + "\n");
        end();
      }));
    } catch (const std::system_error&) {
      // The server runs on; a window application then finds the port taken.
    }
  };
  // Never destroyed, as in the window application: tool work may outlive the server.
  static mcp::Runtime& runtime = *new mcp::Runtime;
  std::optional<mcp::BindFailure> failure = mcp::serve_mcp(runtime, port, live_server_setup(), options);
  runtime.stop_io();
  if (failure) {
    os::write_stderr("talvoro: " + failure->text + "\n");
    return 1;
  }
  return 0;
}

}  // namespace talvoro
