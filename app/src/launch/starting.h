#pragma once
// The ways the launcher starts something: through the shell, as a program with one argument, and
// Explorer with an item selected; each with the desktop shell's rights when this process runs
// elevated, so that what the agent opens never inherits administrator rights.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace talvoro::launch {

// A start's failure is a complete agent-facing text ("OSError: …").
using Started = tl::expected<void, std::string>;

// Whether starts must borrow the desktop shell's rights: this process runs elevated while User
// Account Control is on. With it off (as under Wine) there are no lesser rights to start with, and
// every program of the user runs with the full token anyway. Read once and kept.
bool starts_with_shell_rights();

// ShellExecuteW "open"; "OSError: [WinError N] could not open: '…'" when the shell refuses. Without
// `activate` the window is asked to show without activation.
Started shell_open(std::string_view target, bool activate = true);

// shell_open, or when elevated a second copy of the program ("startfile") started with the
// shell's rights (which shows the window as the program decides).
Started open_via_shell(std::string_view target, bool elevated = starts_with_shell_rights(),
                       bool activate = true);

// The program by its path with one argument, quoted so that it arrives whole; not waited for.
Started start_detached(const std::string& program, const std::string& argument,
                       bool elevated = starts_with_shell_rights());

// Explorer by its full path with "/select," and the quoted path, passed verbatim: Explorer reads
// its arguments by its own rules.
Started reveal_in_explorer(const std::string& shown, bool elevated = starts_with_shell_rights());

}  // namespace talvoro::launch
