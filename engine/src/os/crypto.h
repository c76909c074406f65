#pragma once
// Cryptographic primitives of the system.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace talvoro::os {

// Fills the buffer from the system's cryptographic random source (BCryptGenRandom with the
// system-preferred generator; getrandom on Linux).
Result<void> random_bytes(std::span<std::uint8_t> out);

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over data given in pieces (BCrypt on Windows, OpenSSL's libcrypto on Linux), so that a
// file of hundreds of megabytes is hashed through one buffer.
class Sha256 {
 public:
  static Result<Sha256> start();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  Result<void> update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far; the hash cannot be fed afterwards.
  Result<Sha256Digest> finish();

  struct State;

 private:
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The digest as 64 lowercase hexadecimal characters.
std::string hex_digest(const Sha256Digest& digest);

}  // namespace talvoro::os
