#include <iostream>

#include "access/access_key.h"
#include "bridge/bridge.h"
#include "config/port.h"
#include "os/console.h"
#include "os/files.h"
#include "os/spawn.h"
#include "shell/port_handover.h"

namespace talvoro::bridge {

int run_bridge() {
  os::use_binary_standard_streams();
  BridgeEnvironment env;
  env.endpoint_url = server_url();
  env.access_key = [] { return access::access_key(); };
  env.key_problem = [] { return access::key_storage_problem(); };
  env.start_server = [] {
    // The window application is taking the port over from a headless copy: it serves in a moment.
    if (shell::handover_underway(server_port())) return;
    auto path = os::exe_path();
    std::string exe = path ? os::path_to_utf8(*path) : std::string();
    (void)os::spawn_program(exe, {"spawn-detached", exe}, os::kCreateNoWindow);
  };
  env.input = &std::cin;
  env.output = &std::cout;
  env.errors = &std::cerr;
  return run_bridge(env);
}

}  // namespace talvoro::bridge
