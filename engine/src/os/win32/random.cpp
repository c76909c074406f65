#include "os/random.h"

#include <windows.h>
#include <bcrypt.h>

namespace talvoro::os {

namespace {

// RtlGenRandom has no import library entry under its own name; it is advapi32's SystemFunction036.
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

bool rtl_gen_random(std::span<std::uint8_t> out) {
  HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  if (!advapi) return false;
  auto fn = reinterpret_cast<RtlGenRandomFn>(reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")));
  bool ok = fn && fn(out.data(), static_cast<ULONG>(out.size()));
  FreeLibrary(advapi);
  return ok;
}

}  // namespace

bool fill_random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  if (BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0)
    return true;
  return rtl_gen_random(out);
}

}  // namespace talvoro::os
