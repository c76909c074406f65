#include "main/headless.h"

#include "access/access_key.h"
#include "config/port.h"
#include "config/switches.h"
#include "engine/engine_status.h"
#include "main/serve.h"
#include "os/files.h"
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
  // Never destroyed, as in the window application: tool work may outlive the server.
  static mcp::Runtime& runtime = *new mcp::Runtime;
  std::optional<std::string> error = mcp::serve_mcp(runtime, port, live_server_setup());
  runtime.stop_io();
  if (error) {
    os::write_stderr("talvoro: " + *error + "\n");
    return 1;
  }
  return 0;
}

}  // namespace talvoro
