#pragma once
// Bytes from the system's cryptographic random source: access keys and session ids.

#include <cstdint>
#include <span>

namespace talvoro::os {

// Fills `out` completely; false when no random source could deliver.
bool fill_random_bytes(std::span<std::uint8_t> out);

}  // namespace talvoro::os
