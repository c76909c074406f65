#pragma once
// The key under which an application's own files are stored (notes, recipes, icon labels).

#include <string>
#include <string_view>

namespace talvoro::wm {

// "  Notepad.EXE " gives "notepad.exe", "My App" gives "my_app.exe".
std::string app_key(std::string_view app_name);

}  // namespace talvoro::wm
