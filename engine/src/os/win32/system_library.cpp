#include "os/win32/system_library.h"

namespace talvoro::os::win32 {

FARPROC system_function(const wchar_t* module, const char* name) {
  // Loaded by bare name, the search would start in the program's folder, where anybody who can write
  // there could plant a library of that name.
  HMODULE h = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!h) return nullptr;
  return GetProcAddress(h, name);
}

}  // namespace talvoro::os::win32
