#include "os/system_dpi.h"

#include <windows.h>

namespace talvoro::os {

std::uint32_t dpi_for_system() {
  // Windows 10 1607 and later; looked up so that the program still starts without it.
  using Fn = UINT(WINAPI*)();
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto fn = user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")))
                   : nullptr;
  return fn ? fn() : 0;
}

}  // namespace talvoro::os
