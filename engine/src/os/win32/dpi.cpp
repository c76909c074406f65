/*
 * Raises the process's DPI awareness through three separate entry points. Two of them look their
 * Windows function up by name and report a missing one as false or as a not-implemented code,
 * which lets a caller fall back to another.
 */
#include "os/dpi.h"

#include <windows.h>

#include "os/win32/system_library.h"

namespace talvoro::os {

namespace {

// Looked up at run time: each call exists only from a certain Windows version on.
template <typename Fn>
Fn find_function(const wchar_t* module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(win32::system_function(module, name)));
}

constexpr int kProcessPerMonitorDpiAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001L);

}  // namespace

bool set_process_dpi_awareness_context_per_monitor_v2() {
  using Fn = BOOL(WINAPI*)(HANDLE);
  // The static makes the lookup happen once, on the first call; a null result is kept as well.
  static const Fn fn = find_function<Fn>(L"user32.dll", "SetProcessDpiAwarenessContext");
  if (!fn) return false;
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  return fn(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) != FALSE;
}

std::int32_t set_process_dpi_awareness_per_monitor() {
  using Fn = HRESULT(WINAPI*)(int);
  static const Fn fn = find_function<Fn>(L"shcore.dll", "SetProcessDpiAwareness");
  if (!fn) return kNotImplemented;
  return fn(kProcessPerMonitorDpiAware);
}

bool set_process_dpi_aware() {
  return SetProcessDPIAware() != FALSE;
}

}  // namespace talvoro::os
