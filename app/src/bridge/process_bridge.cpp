#include <iostream>

#include "access/access_key.h"
#include "bridge/bridge.h"
#include "bridge/headless_start.h"
#include "config/port.h"
#include "os/console.h"
#include "os/files.h"
#include "os/spawn.h"

namespace talvoro::bridge {

int run_bridge() {
  os::use_binary_standard_streams();
  BridgeEnvironment env;
  env.endpoint_url = server_url();
  env.access_key = [] { return access::access_key(); };
  env.key_problem = [] { return access::key_storage_problem(); };
  env.start_server = [] {
    if (!may_start_headless_copy(server_port())) return;
    auto path = os::exe_path();
    std::string exe = path ? os::path_to_utf8(*path) : std::string();
    (void)os::spawn_program(exe, {"spawn-detached", exe, std::string(kHeadlessMarker)}, os::kCreateNoWindow);
  };
  env.why_no_server = [] { return window_app_without_server(server_port()); };
  env.input = &std::cin;
  env.output = &std::cout;
  env.errors = &std::cerr;
  return run_bridge(env);
}

}  // namespace talvoro::bridge
