#pragma once
// The install command (the icon file, the shortcuts, a refresh of an administrator task left by an
// older program file of the install folder, the AI clients connected from here) and its undoing.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvoro::shell {

// Appends "would: LABEL" in a dry run, else runs the step and appends "ok: LABEL" or
// "FAILED: LABEL: ERROR".
void run_install_step(bool dry_run, std::vector<std::string>& lines, std::string_view label,
                      const std::function<Result<void>()>& step);

// Every install step in order, each reported in one line; a failed step does not stop the others.
std::vector<std::string> install_shortcuts(bool dry_run);

// The mode `install`: prints the lines; 1 when a line begins with "FAILED", else 0.
int run_install(bool dry_run);

// The mode `uninstall`: disconnects the clients connected from here, deletes the administrator
// task and the three shortcuts. Prints nothing and drops every failure.
void run_uninstall();

}  // namespace talvoro::shell
