#pragma once
// File names as Windows reads them, for the checks that must see the program Windows would run
// whatever spelling named it.

#include <string>
#include <string_view>

namespace talvoro {

// The last part of a path or name (after its last "\" or "/", so that "\\?\" and "\\.\" prefixes
// go with the folders), without a drive-relative "C:", without a data stream's name after a colon
// ("::$DATA"), and without the trailing dots and blanks Win32 drops from a name:
// "C:\Windows\notepad.exe. ." and "notepad.exe::$DATA" are both "notepad.exe". Letter case is kept.
std::string windows_file_name(std::string_view path_or_name);

}  // namespace talvoro
