#pragma once
// The mode `selftest-shell`: the shell link writer and the single-instance guard exercised on the
// machine itself, one line per check ("ok  " or "FAIL", the check's name, a colon and the detail).

#include <string_view>

namespace talvoro::shell {

// The name of the link the test makes and removes again in the Start-menu Programs folder.
inline constexpr std::string_view kTestLinkName = "Talvoro-port-test";

// Runs the five checks, prints their lines and returns 0 when all passed, else 1.
int shell_self_test();

// Equal when only the case of the ASCII letters A to Z differs.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace talvoro::shell
