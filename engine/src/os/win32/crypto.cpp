#include "os/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>

namespace talvoro::os {

Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ULONG chunk = out.size() - done > 0x10000000u ? 0x10000000u : static_cast<ULONG>(out.size() - done);
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom failed with status 0x%08lX",
                    static_cast<unsigned long>(status));
      return fail(Error::os(std::string(text)));
    }
    done += chunk;
  }
  return {};
}

}  // namespace talvoro::os
