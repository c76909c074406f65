#include "os/elevation.h"

#include <windows.h>

#include "os/win32/unique_handle.h"

namespace talvoro::os {

std::optional<std::uint32_t> current_process_token_elevation() {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId()));
  if (!process) return std::nullopt;
  UniqueHandle token;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, token.out())) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
    return std::nullopt;
  return static_cast<std::uint32_t>(elevation.TokenIsElevated);
}

}  // namespace talvoro::os
