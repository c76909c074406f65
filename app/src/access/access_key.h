#pragma once
// The access key every request to /mcp carries as a bearer token: where it is stored, how it is
// read, moved from its older place, created and cached, and the check of one request's header.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::access {

// At least 32 characters, each A-Z, a-z, 0-9, "-" or "_".
bool is_valid_access_key(std::string_view text);

// The file's text without leading U+FEFF and surrounding white space; empty when unreadable or
// not UTF-8.
std::string read_key_file(const std::filesystem::path& path);

// The folders the key lives in: `.mcp_key` in the install root, the older `mcp_key.txt` in the
// data folder.
struct KeyPlaces {
  std::filesystem::path install_root;
  std::filesystem::path data_dir;
};

struct WrittenKey {
  std::string key;
  bool stored = false;
  std::string error;  // the system's text when the key was not stored
};

// Stores the key as `.mcp_key`, replacing one that is there, through a flushed temporary file of
// this writer's own and a rename.
WrittenKey write_access_key(const std::filesystem::path& install_root, std::string key);

// A new key of an installation: put in place only while there is no `.mcp_key`, so that of two
// first starts at once the later one takes the earlier one's key instead of replacing it; a file
// there that holds no valid key is replaced. The key in effect: the one stored or found there, or
// `key` when it could not be stored.
// `stored` (when given) tells whether a key file now holds the result.
std::string store_first_key(const std::filesystem::path& install_root, std::string key,
                            bool* stored = nullptr);

// Removes the temporary files of key writes that never finished (a kill between the write and the
// rename), once they are a minute old. Every write does it too.
void remove_stale_key_temps(const std::filesystem::path& install_root);

// 32 random bytes as URL-safe Base64 without fill (43 characters); nothing when no random source
// delivers.
std::optional<std::string> new_access_key();

// The key file, else the older file moved into it, else a new key stored; the key is the result
// even when it could not be stored. A new key goes in only while no key file exists: when another
// process stored one first, its key is the result. Nothing only when no random source delivers.
// `stored` (when given) is false only for a new key that could not be stored: no other process
// can know it.
std::optional<std::string> load_or_create_access_key(const KeyPlaces& places, bool* stored = nullptr);

// The process's key: loaded or created on the first call, cached afterwards. `places` is asked
// only on that first call. Ends the process when no key can be made: it cannot serve without one.
std::string access_key(const std::function<KeyPlaces()>& places);

// The process's key in the configured install root and data folder.
std::string access_key();

// When the process's key is a new one that could not be stored: "the access key could not be
// stored in PATH: no client can connect until it can". The first load writes it to standard error
// (the window application's log). Loads the key when it was not loaded yet.
std::optional<std::string> key_storage_problem();

// Replaces the cached key (renewal); later requests are judged against the new one.
void replace_cached_access_key(std::string key);

// Makes the cached key one that could not be stored, for `problem`'s reason (the tests' way to a
// key storage problem without a broken data folder).
void mark_cached_key_unstored(std::string problem);

// The key of the render modes' demo content: TALVORO_DEMO_KEY when valid, else a random 36-character
// key for this process. Never cached as, nor compared with, the server's key.
std::string demo_access_key();

// Whether the first Authorization header (absent: nullopt) is "Bearer " + key. Constant time in
// the texts' length.
bool authorization_accepted(std::optional<std::string_view> header, std::string_view key);

// The refusal's JSON body and header value.
std::string_view access_refusal_body();
inline constexpr std::string_view kAccessRealm = "Bearer realm=\"talvoro\"";

}  // namespace talvoro::access
