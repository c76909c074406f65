#pragma once
// What the `open` tool's target is (a web address, an existing file or folder, a program name, a
// Store application, the Settings), and starting it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "launch/starting.h"

namespace talvoro::launch {

struct OpenedTarget {
  std::string kind;    // "url", "file", "folder", "reveal" or "app"
  std::string target;  // as the agent sees it in the result
  std::string exe;     // lower-case executable whose window is expected; empty: any new window
  bool operator==(const OpenedTarget&) const = default;
};

// The failure is a complete agent-facing text ("ValueError: …", "PermissionError: …", …). Without
// `activate` the shell is asked to show the window without activating it (a program may not heed it).
tl::expected<OpenedTarget, std::string> open_target(std::string_view target, bool reveal,
                                                    const std::optional<std::string>& app,
                                                    bool elevated = starts_with_shell_rights(),
                                                    bool activate = true);

// The web address the target stands for, when it is one ("www." gets "https://" in front).
std::optional<std::string> web_address(std::string_view target);

// The path the text names once quotes, %VARIABLES% and "~" are dealt with, when something exists
// there. Only absolute paths count: a relative one would be found in whatever folder the server
// was started from.
std::optional<std::filesystem::path> existing_path(std::string_view text);

// %NAME% references replaced by the variables' values; unknown ones stay as written.
std::string expand_environment(std::string_view text);

// The program name or path, its name with ".exe" or its stem with ".exe" is on the blocklist.
bool is_blocked_name(std::string_view name_or_path);

// A batch file runs through cmd.exe, which reads its command line by rules no quoting makes safe.
bool is_batch_file(std::string_view path);

}  // namespace talvoro::launch
