#pragma once
// Cryptographic primitives of the system.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace talvoro::os {

// Fills the buffer from the system's cryptographic random source (BCryptGenRandom with the
// system-preferred generator; getrandom on Linux).
Result<void> random_bytes(std::span<std::uint8_t> out);

}  // namespace talvoro::os
