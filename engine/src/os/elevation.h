#pragma once
// Elevation of the program's own process.

#include <cstdint>
#include <optional>

namespace talvoro::os {

// TokenElevation of the current process's token (OpenProcess with
// PROCESS_QUERY_LIMITED_INFORMATION, OpenProcessToken with TOKEN_QUERY, GetTokenInformation);
// none when any of those calls fails. Handles are closed before it returns.
std::optional<std::uint32_t> current_process_token_elevation();

// The same for another process, opened with PROCESS_QUERY_LIMITED_INFORMATION.
std::optional<std::uint32_t> process_token_elevation(std::uint32_t process_id);

}  // namespace talvoro::os
