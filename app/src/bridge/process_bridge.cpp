#include <iostream>

#include "bridge/bridge.h"
#include "main/server_environment.h"
#include "os/console.h"
#include "os/spawn.h"

namespace talvoro::bridge {

int run_bridge() {
  os::use_binary_standard_streams();
  BridgeEnvironment env;
  env.endpoint_url = "http://127.0.0.1:" + std::to_string(configured_port()) + "/mcp";
  env.access_key = [] { return access::access_key(key_places); };
  env.start_server = [] {
    std::string exe = os::executable_path();
    (void)os::spawn_program(exe, {"spawn-detached", exe}, os::kCreateNoWindow);
  };
  env.input = &std::cin;
  env.output = &std::cout;
  env.errors = &std::cerr;
  return run_bridge(env);
}

}  // namespace talvoro::bridge
