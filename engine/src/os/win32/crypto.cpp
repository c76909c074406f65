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

namespace {

Error bcrypt_error(const char* call, NTSTATUS status) {
  char text[96];
  std::snprintf(text, sizeof text, "SHA-256: %s failed with status 0x%08lX", call,
                static_cast<unsigned long>(status));
  return Error::os(std::string(text));
}

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::start() {
  auto state = std::make_unique<State>();
  NTSTATUS status = BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (status < 0) return fail(bcrypt_error("BCryptOpenAlgorithmProvider", status));
  // No object buffer: the provider allocates the hash object itself (Windows 7 and later).
  status = BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0);
  if (status < 0) return fail(bcrypt_error("BCryptCreateHash", status));
  return Sha256(std::move(state));
}

Result<void> Sha256::update(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ULONG chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<ULONG>(bytes.size());
    NTSTATUS status = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), chunk, 0);
    if (status < 0) return fail(bcrypt_error("BCryptHashData", status));
    bytes = bytes.subspan(chunk);
  }
  return {};
}

Result<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  NTSTATUS status = BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (status < 0) return fail(bcrypt_error("BCryptFinishHash", status));
  return digest;
}

}  // namespace talvoro::os
