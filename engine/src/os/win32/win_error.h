#pragma once
// Windows error codes as the program's error values.

#include <windows.h>

#include <string>

#include "base/error.h"

namespace talvoro::os {

// The system's message for the code (FormatMessageW), without the trailing line break.
std::string win_error_message(DWORD code);

// An OSError "[WinError N] message" for the code.
Error win_error(DWORD code);

// win_error(GetLastError()).
Error last_win_error();

}  // namespace talvoro::os
