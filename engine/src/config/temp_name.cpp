#include "config/temp_name.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "os/crypto.h"
#include "os/files.h"

namespace talvoro {

std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view stem) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint8_t random[8] = {};
  std::uint64_t tag = 0;
  if (os::random_bytes(random)) {
    for (std::uint8_t b : random) tag = (tag << 8) | b;
  }
  tag ^= ++counter;
  return dir / os::path_from_utf8(fmt::format("{}.{:016x}.tmp", stem, tag));
}

}  // namespace talvoro
