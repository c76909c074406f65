#pragma once
// Wine or Windows: a test that can hold on one side only skips on the other with its reason.

#include <windows.h>

namespace talvoro::testing {

// Wine's ntdll exports wine_get_version; Windows' does not.
inline bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace talvoro::testing
