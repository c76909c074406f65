#pragma once
// Functions of system libraries looked up at run time, for calls that exist only from a certain
// Windows version on.

#include <windows.h>

namespace talvoro::os::win32 {

// The function from the system folder's copy of `module`, loading it when needed; null when either
// is missing. A library of that name beside the program or in the working folder is never taken.
FARPROC system_function(const wchar_t* module, const char* name);

}  // namespace talvoro::os::win32
