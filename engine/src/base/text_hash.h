#pragma once
// A 64-bit hash of bytes (FNV-1a): stable across builds and platforms, for names and checks that
// outlive the process.

#include <cstdint>
#include <string_view>

namespace talvoro {

constexpr std::uint64_t text_hash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace talvoro
