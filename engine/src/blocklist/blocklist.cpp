#include "blocklist/blocklist.h"

#include <mutex>

#include "base/unicode.h"
#include "base/windows_names.h"
#include "config/setting_values.h"
#include "os/env.h"

namespace talvoro::blocklist {

namespace {

constexpr std::string_view kBuiltin[] = {
    "escapefromtarkov.exe", "escapefromtarkov_be.exe", "beservice.exe", "beservice_x64.exe", "tarkov.exe",
    "battleye.exe",
};

std::string folded(std::string_view text) {
  return to_lower(trim(text));
}

std::string stem_of(std::string_view text) {
  std::string s = folded(text);
  if (s.size() >= 4 && s.ends_with(".exe")) s.resize(s.size() - 4);
  return s;
}

void add_name(Blocklist& list, std::string_view entry) {
  std::string name = folded(entry);
  if (name.empty()) return;
  // An entry written "game.exe." names the file Windows knows as game.exe.
  std::string as_windows_reads_it = to_lower(windows_file_name(name));
  if (!as_windows_reads_it.empty() && as_windows_reads_it != name)
    list.names.insert(std::move(as_windows_reads_it));
  list.names.insert(std::move(name));
}

}  // namespace

std::unordered_set<std::string> builtin_blocked_apps() {
  std::unordered_set<std::string> names;
  for (std::string_view name : kBuiltin) names.emplace(name);
  return names;
}

Blocklist build_blocklist(const std::vector<std::string>& user_names,
                          const std::optional<std::string>& block_env) {
  Blocklist list;
  list.names = builtin_blocked_apps();
  if (block_env) {
    std::string_view rest = *block_env;
    while (true) {
      std::size_t comma = rest.find(',');
      add_name(list, rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const std::string& name : user_names) add_name(list, name);
  list.stems.reserve(list.names.size());
  for (const std::string& name : list.names) list.stems.insert(stem_of(name));
  return list;
}

Blocklist build_blocklist(const std::vector<std::string>& user_names) {
  return build_blocklist(user_names, os::env_var("TALVORO_BLOCK"));
}

bool blocks(const Blocklist& list, std::string_view exe_name) {
  if (exe_name.empty()) return false;
  if (list.names.contains(to_lower(exe_name))) return true;
  if (list.stems.contains(stem_of(exe_name))) return true;
  // The program Windows runs for the spelling: "notepad.exe." and "notepad.exe::$DATA" start
  // notepad.exe.
  std::string as_windows_reads_it = to_lower(windows_file_name(trim(exe_name)));
  return list.names.contains(as_windows_reads_it) || list.stems.contains(stem_of(as_windows_reads_it));
}

bool BlocklistSlot::is_blocked(std::string_view exe_name) {
  while (true) {
    {
      std::shared_lock lock(mutex_);
      if (list_) return blocks(*list_, exe_name);
    }
    // First use: build without a lock, and never replace a list a rebuild stored meanwhile.
    Blocklist first = build_blocklist({});
    std::unique_lock lock(mutex_);
    if (!list_) list_ = std::move(first);
  }
}

void BlocklistSlot::rebuild(const std::vector<std::string>& user_names) {
  Blocklist fresh = build_blocklist(user_names);
  std::unique_lock lock(mutex_);
  list_ = std::move(fresh);
}

namespace {
BlocklistSlot& slot() {
  static BlocklistSlot& s = *new BlocklistSlot;
  return s;
}
}  // namespace

bool is_blocked_app(std::string_view exe_name) {
  return slot().is_blocked(exe_name);
}

void rebuild_blocklist(const std::vector<std::string>& user_names) {
  slot().rebuild(user_names);
}

void rebuild_blocklist_from_settings(const Settings& settings) {
  rebuild_blocklist(setting_str_list(settings, "block"));
}

}  // namespace talvoro::blocklist
