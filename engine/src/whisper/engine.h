#pragma once
// The loaded speech model: its three sessions, each run under its own lock, and its token tables.
// Built once, never changed, shared by reference counting.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "onnx/session.h"

namespace talvoro::whisper {

using TokenId = std::uint32_t;

struct GuardedSession {
  onnx::Session session;
  std::mutex lock;
  bool poisoned = false;  // a run stopped abnormally while holding the lock; guarded by it
};

struct Language {
  std::string code;  // "en", "ru", …
  TokenId token = 0;
  bool operator==(const Language&) const = default;
};

inline constexpr const char* kDirectMlDevice = "DirectML";
inline constexpr const char* kCpuDevice = "CPU";

struct WhisperEngine {
  GuardedSession encoder;
  GuardedSession decoder;            // the first decoder step, without a past
  GuardedSession decoder_with_past;  // every later step
  std::unordered_map<TokenId, std::string> token_bytes;
  std::map<std::string, TokenId> special_tokens;
  std::vector<Language> languages;  // ascending by token id
  std::string device;               // "DirectML" or "CPU"
};

}  // namespace talvoro::whisper
