#pragma once
// The command-line modes other than the window application, in their fixed order, and the
// headless server that runs when none of them matches.

#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// `all_args` is the whole command line, the program path first. Returns the exit code.
int run_command_line(const std::vector<std::string>& all_args);

// Starts the program detached from the caller's console, process group and job.
void spawn_detached(const std::vector<std::string>& command);

}  // namespace talvoro
