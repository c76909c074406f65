#pragma once
// Elevation of the program's own process.

#include <cstdint>
#include <optional>

namespace talvoro::os {

// TokenElevation of the current process's token (OpenProcess with
// PROCESS_QUERY_LIMITED_INFORMATION, OpenProcessToken with TOKEN_QUERY, GetTokenInformation);
// none when any of those calls fails. Handles are closed before it returns.
std::optional<std::uint32_t> current_process_token_elevation();

}  // namespace talvoro::os
