#pragma once
// The key under which an application's own files are stored (notes, recipes, icon labels).

#include <cstddef>
#include <string>
#include <string_view>

namespace talvoro::wm {

// Keys longer than this are cut, so that a file name made from one stays within the path limit.
inline constexpr std::size_t kLongestAppKey = 100;

// "  Notepad.EXE " gives "notepad.exe", "My App" gives "my_app.exe". A name with characters
// beyond ASCII, which become "_", ends in "~" and 8 hex digits of a hash of the name (trimmed, in
// lower case, ".exe" added): "Блокнот.exe" gives "_______.exe~" and the digits. A name Windows
// keeps for a device ("con", "lpt1.exe") gets a "_" in front, since no file of that name can be
// made; a key longer than 100 characters keeps its first 91, then "~" and 8 hex digits of a hash of
// the whole key, so that long names stay apart.
std::string app_key(std::string_view app_name);

}  // namespace talvoro::wm
