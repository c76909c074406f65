#include "os/wall_time.h"

#include <chrono>

#include "os/clock.h"

namespace talvoro::os {

namespace {
// 100-ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000LL;
}  // namespace

// The stand-in's wall clock is the injectable clock, so tests can place the time anywhere.
std::uint64_t system_time_precise_as_file_time() {
  auto since_unix =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock().wall_now().time_since_epoch());
  std::int64_t ticks = since_unix.count() / 100 + kFileTimeUnixEpoch;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

}  // namespace talvoro::os
