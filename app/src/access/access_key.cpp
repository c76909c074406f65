#include "access/access_key.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/base64.h"
#include "base/utf.h"
#include "config/folders.h"
#include "config/temp_name.h"
#include "os/clock.h"
#include "os/crypto.h"
#include "os/env.h"
#include "os/files.h"

namespace talvoro::access {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMinKeyLength = 32;
constexpr std::size_t kDemoKeyLength = 36;
// Room for any key with white space and byte-order marks around it; a longer file holds no key.
constexpr std::size_t kKeyFileBytes = 4096;
constexpr int kWinnerLooks = 20;
constexpr std::chrono::milliseconds kWinnerPause{5};

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

struct KeyCache {
  std::mutex mutex;
  std::optional<std::string> key;
  std::optional<std::string> storage_problem;
};

KeyCache& key_cache() {
  static KeyCache& cache = *new KeyCache;
  return cache;
}

}  // namespace

bool is_valid_access_key(std::string_view text) {
  if (text.size() < kMinKeyLength) return false;
  for (char c : text)
    if (!is_key_char(c)) return false;
  return true;
}

std::string read_key_file(const fs::path& path) {
  // A folder, a pipe, an unreadable file or one longer than a key file can be counts as no key.
  auto text = os::read_file_bytes(path, kKeyFileBytes);
  if (!text || !is_valid_utf8(*text)) return {};
  std::string_view view = *text;
  for (;;) {
    view = trim(view);
    if (view.substr(0, 3) != "\xEF\xBB\xBF") break;
    view.remove_prefix(3);
  }
  return std::string(view);
}

namespace {

bool is_key_temp(std::string_view name) {
  return is_unique_temp_name(name, ".mcp_key");
}

// Writes the key to a flushed temporary file and moves it to `.mcp_key` with `move`.
template <typename Move>
Result<void> store_key(const fs::path& install_root, const std::string& key, Move&& move) {
  std::error_code ec;
  fs::create_directories(install_root, ec);
  remove_stale_temps(install_root, is_key_temp);
  // A name of this writer's own, so that two writers at once never share a file.
  fs::path temp = unique_temp_path(install_root, ".mcp_key");
  Result<void> stored = os::write_private_file_flushed(temp, key);
  if (stored) stored = move(temp, install_root / ".mcp_key");
  if (!stored) fs::remove(temp, ec);
  return stored;
}

}  // namespace

std::string store_first_key(const fs::path& install_root, std::string key, bool* stored) {
  auto no_replace = [](const fs::path& from, const fs::path& to) {
    return os::move_file_no_replace(from, to);
  };
  if (stored) *stored = true;
  if (store_key(install_root, key, no_replace)) return key;
  // The other writer's file may be held for a moment by a rename still under way (Windows shares
  // it then with nobody): a few looks before it counts as no key.
  for (int look = 0; look < kWinnerLooks; ++look) {
    std::string winner = read_key_file(install_root / ".mcp_key");
    if (is_valid_access_key(winner)) return winner;
    os::clock().sleep_for(kWinnerPause);
  }
  // What is in the way is no key: it is replaced.
  bool replaced = write_access_key(install_root, key).stored;
  if (stored) *stored = replaced;
  return key;
}

WrittenKey write_access_key(const fs::path& install_root, std::string key) {
  auto replace = [](const fs::path& from, const fs::path& to) { return os::replace_file(from, to); };
  Result<void> stored = store_key(install_root, key, replace);
  return {std::move(key), stored.has_value(), stored ? std::string() : stored.error().message};
}

void remove_stale_key_temps(const fs::path& install_root) {
  remove_stale_temps(install_root, is_key_temp);
}

std::optional<std::string> new_access_key() {
  std::array<std::uint8_t, 32> bytes{};
  if (!os::random_bytes(bytes)) return std::nullopt;
  return base64url_encode_unpadded(bytes);
}

std::optional<std::string> load_or_create_access_key(const KeyPlaces& places, bool* stored) {
  if (stored) *stored = true;
  std::string key = read_key_file(places.install_root / ".mcp_key");
  if (is_valid_access_key(key)) return key;
  fs::path old_file = places.data_dir / "mcp_key.txt";
  key = read_key_file(old_file);
  if (is_valid_access_key(key)) {
    if (write_access_key(places.install_root, key).stored) {
      std::error_code ec;
      fs::remove(old_file, ec);
    }
    return key;
  }
  auto fresh = new_access_key();
  if (!fresh) return std::nullopt;
  return store_first_key(places.install_root, *fresh, stored);
}

std::string access_key(const std::function<KeyPlaces()>& places) {
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.key) {
    const KeyPlaces where = places();
    bool stored = true;
    auto key = load_or_create_access_key(where, &stored);
    if (!key) {
      os::write_stderr("talvoro: no random source could make an access key\n");
      std::exit(1);
    }
    cache.key = std::move(key);
    if (!stored) {
      // Every other process makes a key of its own: the server refuses every client's.
      cache.storage_problem = "the access key could not be stored in " +
                              os::path_to_utf8(where.install_root / ".mcp_key") +
                              ": no client can connect until it can";
      os::write_stderr("talvoro: " + *cache.storage_problem + "\n");
    }
  }
  return *cache.key;
}

std::string access_key() {
  return access_key([] { return KeyPlaces{install_root(), data_dir()}; });
}

std::optional<std::string> key_storage_problem() {
  (void)access_key();
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  return cache.storage_problem;
}

void replace_cached_access_key(std::string key) {
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  cache.key = std::move(key);
  cache.storage_problem.reset();  // a renewal replaces the key only once it is stored
}

void mark_cached_key_unstored(std::string problem) {
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  cache.storage_problem = std::move(problem);
}

std::string demo_access_key() {
  static const std::string key = [] {
    // Through the process's own environment: on Windows the C runtime's copy misses later changes.
    const std::optional<std::string> configured = os::env_var("TALVORO_DEMO_KEY");
    if (configured && is_valid_access_key(*configured)) return *configured;
    std::array<std::uint8_t, 27> bytes{};  // 27 bytes encode to exactly 36 characters
    (void)os::random_bytes(bytes);
    std::string text = base64url_encode_unpadded(bytes);
    return text.substr(0, kDemoKeyLength);
  }();
  return key;
}

bool authorization_accepted(std::optional<std::string_view> header, std::string_view key) {
  std::string_view presented;
  if (header) {
    presented = *header;
    for (char c : presented) {
      auto b = static_cast<unsigned char>(c);
      if (!(b == '\t' || (b >= 32 && b <= 126))) {
        presented = {};
        break;
      }
    }
  }
  presented = trim(presented);
  constexpr std::string_view kScheme = "bearer ";
  std::string expected(kScheme);
  expected += key;
  if (presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The scheme's name is case-insensitive (RFC 9110, 11.1); the key is not.
    unsigned char c = static_cast<unsigned char>(presented[i]);
    if (i < kScheme.size() && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    diff |= static_cast<unsigned char>(c ^ static_cast<unsigned char>(expected[i]));
  }
  // Keep the loop from being shortened: the result is read only after every byte was combined.
  volatile unsigned char result = diff;
  return result == 0;
}

std::string_view access_refusal_body() {
  return R"({"error":"Talvoro: no access key or a wrong one. Connect this app from the Talvoro window (Подключения / Connections)."})";
}

}  // namespace talvoro::access
