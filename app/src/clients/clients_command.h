#pragma once
// The `clients` mode: the clients with their status, or one client connected or disconnected, as
// JSON lines for a script or an installer.

#include <string>
#include <vector>

namespace talvoro::clients {

// `args` are the arguments after "clients". Returns the exit code: 0, 1 for a failed connect or
// disconnect, 2 for a missing or unknown client id.
int run_clients_command(const std::vector<std::string>& args);

}  // namespace talvoro::clients
