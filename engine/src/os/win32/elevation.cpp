/*
 * Reads the elevation flag from a process's access token. An empty result means that a step
 * failed, which differs from 0, a token that isn't elevated.
 */
#include "os/elevation.h"

#include <windows.h>

#include "os/win32/unique_handle.h"

namespace talvoro::os {

using win32::UniqueHandle;

std::optional<std::uint32_t> current_process_token_elevation() {
  return process_token_elevation(GetCurrentProcessId());
}

std::optional<std::uint32_t> process_token_elevation(std::uint32_t process_id) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return std::nullopt;
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw_token)) return std::nullopt;
  // Owned before the next call that can fail, so the early return below closes it too.
  UniqueHandle token(raw_token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
    return std::nullopt;
  return static_cast<std::uint32_t>(elevation.TokenIsElevated);
}

}  // namespace talvoro::os
