#include "os/thread.h"

#include <windows.h>

#include "base/utf.h"

namespace talvoro::os {

void set_current_thread_name(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on; look it up rather than link to it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto fn = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!fn) return;
  std::u16string wide = utf8_to_utf16(name);
  fn(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

}  // namespace talvoro::os
