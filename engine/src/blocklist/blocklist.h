#pragma once
// The applications whose windows are never read, captured or touched: a game and its anti-cheat
// service by default, plus the user's names from TALVORO_BLOCK and the `block` setting.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/settings.h"

namespace talvoro::blocklist {

struct Blocklist {
  std::unordered_set<std::string> names;  // trimmed, lower-cased entries
  std::unordered_set<std::string> stems;  // the same without a trailing ".exe"
};

std::unordered_set<std::string> builtin_blocked_apps();

// The built-in names, the pieces of `block_env` (TALVORO_BLOCK's value; none when unset or not
// valid Unicode) and the user's names.
Blocklist build_blocklist(const std::vector<std::string>& user_names,
                          const std::optional<std::string>& block_env);
// Reads TALVORO_BLOCK for itself.
Blocklist build_blocklist(const std::vector<std::string>& user_names);

// Whether the list blocks an exe name: the name as given, lower-cased, among the names, or its
// trimmed stem among the stems, or either of them for the file name Windows reads it as (trailing
// dots and blanks, a stream and folders left out). The empty name is never blocked.
bool blocks(const Blocklist& list, std::string_view exe_name);

// A blocklist behind a reader-writer lock, built on first use from the built-in names and
// TALVORO_BLOCK alone, and replaced whole by rebuild().
class BlocklistSlot {
 public:
  bool is_blocked(std::string_view exe_name);
  void rebuild(const std::vector<std::string>& user_names);

 private:
  std::shared_mutex mutex_;
  std::optional<Blocklist> list_;
};

// The process-wide list.
bool is_blocked_app(std::string_view exe_name);
void rebuild_blocklist(const std::vector<std::string>& user_names);
// The engine start's rebuild: the user's names are the string elements of the `block` setting.
void rebuild_blocklist_from_settings(const Settings& settings);

}  // namespace talvoro::blocklist
