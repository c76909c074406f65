/*
 * Puts the program's server entry into a client's files and takes it out again. connect_client and
 * disconnect_client choose between bundle, TOML and JSON by the row's flags and stop at the first
 * failure reported. Each file is locked before it is read and stays locked until its write is
 * done, so the change is based on the content it replaces. JSON is changed as a value. TOML is
 * changed by lines, then parsed again and compared with the old file before it is written.
 */
#include "clients/connect.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "access/access_key.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "clients/catalogue.h"
#include "clients/connected_record.h"
#include "clients/deepseek_bundle.h"
#include "clients/toml_tables.h"
#include "clients/toml_text.h"
#include "clients/user_folders.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// An element of args has to equal the legacy name exactly; a longer string that contains it does
// not count.
bool args_name_legacy(const Json& entry) {
  auto args = entry.find("args");
  if (args == entry.end() || !args->is_array()) return false;
  for (const Json& arg : *args)
    if (arg.is_string() && arg.get_ref<const std::string&>() == kLegacyEntryName) return true;
  return false;
}

std::string table_prefix(const ClientSpec& client, std::string_view name) {
  return std::string(client.servers_key) + "." + std::string(name);
}

// The text without white space at its end.
std::string trim_end(std::string text) {
  // `end` moves behind each character that is not white space: for "a b \n" it stops at 3, which
  // leaves "a b". Text of white space only becomes empty.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_code_point(text, pos))) end = pos;
  }
  text.resize(end);
  return text;
}

// The members by which one form of the program's entry says where the server is; a form that does
// not write one drops it, so that the entry never names two servers.
constexpr std::array<std::string_view, 6> kAddressMembers = {"command", "args",      "type",
                                                             "url",     "serverUrl", "httpUrl"};

// The entry as it was with the program's members set to their new values: what the user added to
// the entry stays.
Json merged_entry(const Json& old, const Json& fresh) {
  // A new entry arrives here as null, and then the fresh entry is taken whole.
  if (!old.is_object()) return fresh;
  Json merged = old;
  // An old entry with "command" and "args" loses both when the fresh one has only "url". Members
  // outside the address list are not touched by this loop.
  for (std::string_view member : kAddressMembers)
    if (!fresh.contains(member)) merged.erase(std::string(member));
  for (const auto& [name, value] : fresh.items()) merged[name] = value;
  return merged;
}

Result<void> connect_json(const ClientSpec& client, const fs::path& path, std::string_view url) {
  os::FileLock lock = lock_config_file(path);
  Result<Json> root = read_json_config(path);
  if (!root) return fail(root.error());
  const std::string servers_key(client.servers_key);
  Json servers = Json::object();
  if (auto it = root->find(servers_key); it != root->end() && it->is_object()) servers = *it;
  // The legacy entry goes only when is_own_entry recognises it. This has to come before the
  // reference to the new entry is taken, because swap_remove_member can rebuild `servers` and
  // leave such a reference dangling.
  if (auto legacy = servers.find(std::string(kLegacyEntryName)); legacy != servers.end()) {
    if (is_own_entry({EntryLookup::Kind::Json, *legacy, {}}, url))
      swap_remove_member(servers, kLegacyEntryName);
  }
  // The index operator creates a null member when the entry is new, and merged_entry replaces it.
  Json& entry = servers[std::string(kEntryName)];
  entry = merged_entry(entry, client_entry(client, url));
  // Connecting means the client starts the server: its own switch goes, the user's members stay.
  if (client.switched_off(json_bool_field(entry, client.off_switch ? client.off_switch->member : "")))
    entry.erase(std::string(client.off_switch->member));
  (*root)[servers_key] = std::move(servers);
  // The key is passed along so that a backup containing it is restricted to its owner.
  return write_config_safely(path, json_config_text(*root), access::access_key());
}

tl::unexpected<Error> toml_refused(const fs::path& path, const ClientSpec& client, std::string_view reason) {
  return fail(Error::value(fmt::format(
      "{}: {}, which cannot be changed line by line: the file was left untouched; write the entry as a "
      "[{}] table or change it by hand",
      os::path_to_utf8(path), reason, table_prefix(client, kEntryName))));
}

// The changed text is read again before it is written: anything but the program's entries that
// reads otherwise keeps the file as it is.
Result<void> write_checked_toml(const ClientSpec& client, const fs::path& path, const TomlFile& before,
                                const std::string& text, const std::vector<std::string_view>& changed,
                                const std::function<bool(const TomlFile& after)>& entry_as_meant) {
  auto after = TomlFile::parse(text);
  // The checks stop at the first that fails, so the later ones only see text that parsed.
  // `changed` names the entries that may differ from `before`; `entry_as_meant` then judges the
  // program's entry itself.
  bool same = after && after->same_apart_from(before, client.servers_key, changed) && entry_as_meant(*after);
  if (!same)
    return fail(Error::value(
        fmt::format("{}: changing the [{}] table would change other values too: the file was left untouched, "
                    "change it by hand",
                    os::path_to_utf8(path), table_prefix(client, kEntryName))));
  return write_config_safely(path, text, access::access_key());
}

// The legacy table's lines when it is the program's own and can be taken out line by line.
std::optional<TomlEntry> legacy_table(const ClientSpec& client, const TomlFile& file, std::string_view url,
                                      bool any) {
  TomlEntry legacy = file.entry(client.servers_key, kLegacyEntryName);
  // A blocked legacy table is left where it is and does not fail the change.
  if (!legacy.present || legacy.blocked) return std::nullopt;
  std::vector<std::string> lines;
  for (std::size_t line : legacy.lines) lines.push_back(file.lines()[line]);
  // `any` skips the ownership check: connecting passes false, disconnecting passes true and needs
  // no URL.
  if (!any && !is_own_entry({EntryLookup::Kind::TomlTable, {}, join_lines(lines)}, url)) return std::nullopt;
  return legacy;
}

std::vector<std::size_t> merged_lines(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

// The program's members of an entry already in the file are changed where they stand (a member
// written in another form, a sub-table say, moves into the table's own lines); the user's own
// members, sub-tables and comments stay. `dropped` are the lines of a legacy table to take out.
Result<void> update_toml_entry(const ClientSpec& client, const fs::path& path, const TomlFile& file,
                               const TomlTableLayout& layout, const Json& entry,
                               const std::vector<std::string_view>& changed,
                               const std::vector<std::size_t>& dropped) {
  const std::vector<std::string>& lines = file.lines();
  // The edit is planned by line numbers of the old file: lines to drop, lines to replace, and new
  // lines for the end of the table. Nothing moves until the output loop, so the numbers from
  // `layout` stay valid throughout.
  std::set<std::size_t> removed(dropped.begin(), dropped.end());
  std::map<std::size_t, std::string> replaced;
  std::vector<std::string> added;
  Json written = Json::object();
  const std::size_t own_end = layout.insert_at;
  for (const auto& [name, fresh] : entry.items()) {
    written[name] = fresh;
    std::string line = name + " = " + toml_value(fresh);
    auto member = layout.members.find(name);
    if (member == layout.members.end()) {
      added.push_back(std::move(line));
      continue;
    }
    const std::vector<std::size_t>& at = member->second;
    // All old lines of the member are marked as removed, even if it is replaced in place. The
    // output loop looks in `replaced` first, so a value spread over three lines comes out as one
    // new line at its first position.
    removed.insert(at.begin(), at.end());
    const bool in_own_lines = layout.header && at.front() > *layout.header && at.back() < own_end &&
                              at.back() - at.front() + 1 == at.size();
    if (in_own_lines) {
      // A comment after the old value stays on the line.
      if (auto comment = layout.comments.find(name); comment != layout.comments.end())
        line += comment->second;
      replaced[at.front()] = std::move(line);
    } else
      added.push_back(std::move(line));
  }
  std::vector<std::string_view> dropped_members(kAddressMembers.begin(), kAddressMembers.end());
  // Connecting means the client starts the server: a switch that says otherwise goes.
  if (client.switched_off(file.entry_flag(client.servers_key, kEntryName,
                                          client.off_switch ? client.off_switch->member : "")))
    dropped_members.push_back(client.off_switch->member);
  // `gone` collects the members actually taken out, so that the final check can tell a wanted
  // removal from a lost member.
  std::vector<std::string> gone;
  for (std::string_view member : dropped_members) {
    if (entry.contains(member)) continue;
    auto found = layout.members.find(std::string(member));
    if (found == layout.members.end()) continue;
    removed.insert(found->second.begin(), found->second.end());
    gone.emplace_back(member);
  }
  // Without a header the added lines would fall into whatever table stands before them. The header
  // goes in front of them, and an empty line separates them from what follows.
  if (!layout.header) {
    added.insert(added.begin(), "[" + table_prefix(client, kEntryName) + "]");
    added.emplace_back();
  }

  std::vector<std::string> out;
  // The loop takes one step past the last line so that a table ending with the file gets its
  // additions: with 10 lines and `own_end` 10 they go out at i = 10.
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (i == own_end) out.insert(out.end(), added.begin(), added.end());
    if (i == lines.size()) break;
    if (auto line = replaced.find(i); line != replaced.end())
      out.push_back(line->second);
    else if (!removed.count(i))
      out.push_back(lines[i]);
  }
  std::string text = trim_end(join_lines(out)) + "\n";
  return write_checked_toml(client, path, file, text, changed, [&](const TomlFile& after) {
    return after.entry_keeps(client.servers_key, kEntryName, written, file, gone);
  });
}

// An entry whose layout is known is edited in place, which keeps the user's own members. Otherwise
// its lines are dropped and a whole new table is put at the end of the file.
Result<void> connect_toml(const ClientSpec& client, const fs::path& path, std::string_view url) {
  os::FileLock lock = lock_config_file(path);
  // A missing file counts as empty text.
  Result<TomlFile> file = path_found(path) ? read_toml_config(path) : Result<TomlFile>(*TomlFile::parse(""));
  if (!file) return fail(file.error());
  TomlEntry ours = file->entry(client.servers_key, kEntryName);
  if (ours.blocked) return toml_refused(path, client, *ours.blocked);
  // A new entry needs a check of its own, because the way the file writes the servers key can rule
  // out adding a table.
  if (!ours.present) {
    if (std::optional<std::string> why = file->blocks_new_entry(client.servers_key))
      return toml_refused(path, client, *why);
  }
  std::vector<std::string_view> changed{kEntryName};
  std::vector<std::size_t> legacy_lines;
  // The legacy name joins `changed` only when its lines are taken out. A legacy table that is not
  // the program's own therefore still has to read the same afterwards.
  if (std::optional<TomlEntry> legacy = legacy_table(client, *file, url, false)) {
    changed.push_back(kLegacyEntryName);
    legacy_lines = legacy->lines;
  }
  const Json entry = client_entry(client, url);
  if (std::optional<TomlTableLayout> layout = file->layout(client.servers_key, kEntryName))
    return update_toml_entry(client, path, *file, *layout, entry, changed, legacy_lines);
  const std::vector<std::size_t> dropped = merged_lines(ours.lines, legacy_lines);
  std::string rest = trim_end(join_lines(lines_without(file->lines(), dropped)));

  std::string table = "[" + table_prefix(client, kEntryName) + "]";
  for (const auto& [name, value] : entry.items()) table += "\n" + name + " = " + toml_value(value);
  // The table goes last, where its header cannot take over lines that belong to another table. One
  // empty line separates it from the rest; in an empty file it starts on the first line.
  std::string out = rest.empty() ? std::string() : rest + "\n\n";
  out += table;
  out += "\n";
  return write_checked_toml(client, path, *file, out, changed, [&](const TomlFile& after) {
    return after.entry_is(client.servers_key, kEntryName, entry);
  });
}

Result<void> disconnect_toml(const ClientSpec& client, const fs::path& path) {
  os::FileLock lock = lock_config_file(path);
  Result<TomlFile> file = read_toml_config(path);
  if (!file) return fail(file.error());
  TomlEntry ours = file->entry(client.servers_key, kEntryName);
  if (ours.blocked) return toml_refused(path, client, *ours.blocked);
  std::optional<TomlEntry> legacy = legacy_table(client, *file, {}, true);
  // With nothing to remove the file is not written, so no backup is made either.
  if (!ours.present && !legacy) return {};
  std::vector<std::string_view> changed{kEntryName};
  std::vector<std::size_t> dropped = ours.lines;
  if (legacy) {
    changed.push_back(kLegacyEntryName);
    dropped = merged_lines(std::move(dropped), legacy->lines);
  }
  std::string out = trim_end(join_lines(lines_without(file->lines(), dropped))) + "\n";
  // Here the entry only has to be absent; same_apart_from guards the other values.
  return write_checked_toml(client, path, *file, out, changed, [&](const TomlFile& after) {
    return !after.entry(client.servers_key, kEntryName).present;
  });
}

Result<void> disconnect_json(const ClientSpec& client, const fs::path& path) {
  os::FileLock lock = lock_config_file(path);
  Result<Json> root = read_json_config(path);
  if (!root) return fail(root.error());
  auto servers = root->find(std::string(client.servers_key));
  // No servers object means there is nothing to take out, which is a success without a write.
  if (servers == root->end() || !servers->is_object()) return {};
  bool ours = servers->contains(std::string(kEntryName));
  auto legacy = servers->find(std::string(kLegacyEntryName));
  // A legacy entry is removed only if its args name it. The URL is not known here, so an entry
  // that could be recognised by its address alone stays.
  bool old = legacy != servers->end() && legacy->is_object() && args_name_legacy(*legacy);
  if (!ours && !old) return {};
  // Both flags are settled before the first removal, because that can rebuild the object and
  // invalidate `legacy`. The second removal searches by name again.
  if (ours) swap_remove_member(*servers, kEntryName);
  if (old) swap_remove_member(*servers, kLegacyEntryName);
  return write_config_safely(path, json_config_text(*root), access::access_key());
}

}  // namespace

bool is_own_entry(const EntryLookup& found, std::string_view url) {
  // A TOML entry comes as text, so the legacy name or the URL counts wherever it stands in the
  // lines.
  if (found.kind == EntryLookup::Kind::TomlTable)
    return found.text.find(kLegacyEntryName) != std::string::npos ||
           found.text.find(url) != std::string::npos;
  if (found.kind != EntryLookup::Kind::Json || !found.value.is_object()) return false;
  if (args_name_legacy(found.value)) return true;
  // Trailing slashes are cut on both sides, so an entry ending in "/mcp/" matches a URL ending in
  // "/mcp".
  const std::string_view bare_url = without_trailing_slashes(url);
  for (const char* member : {"url", "serverUrl", "httpUrl"}) {
    std::optional<std::string> value = json_str_field(found.value, member);
    if (value && without_trailing_slashes(*value) == bare_url) return true;
  }
  return false;
}

Result<void> connect_client(const ClientSpec& client, std::string_view url) {
  if (!client.folders_known()) return fail(Error::runtime(user_folder_unknown_text()));
  // An entry with a key that no server will know would show "connected" and never connect.
  if (std::optional<std::string> problem = access::key_storage_problem()) return fail(Error::os(*problem));
  if (client.bundle) {
    if (Result<void> installed = install_deepseek_bundle(url); !installed) return installed;
    remember_connected(client.id);
    return {};
  }
  // The client is remembered as connected only after all its files are written. If the second file
  // fails, the first keeps its new entry and the error is returned.
  for (const fs::path& path : client.config_paths()) {
    Result<void> written = client.toml ? connect_toml(client, path, url) : connect_json(client, path, url);
    if (!written) return written;
  }
  remember_connected(client.id);
  return {};
}

void remove_stale_client_temps() {
  for (const ClientSpec& client : client_catalogue()) {
    // Without a user folder the paths would be relative, and the cleaning would run in the working
    // folder.
    if (!client.folders_known()) continue;
    for (const fs::path& path : client.config_paths()) remove_stale_config_temps(path);
  }
  // The profile files and the pnpm-lock.yaml beside each are cleaned by the same naming rule.
  for (const fs::path& package : deepseek_profile_dirs()) {
    remove_stale_config_temps(package);
    remove_stale_config_temps(package.parent_path() / "pnpm-lock.yaml");
  }
}

Result<void> disconnect_client(const ClientSpec& client) {
  if (!client.folders_known()) return fail(Error::runtime(user_folder_unknown_text()));
  if (client.bundle) {
    remove_deepseek_bundle();
    return {};
  }
  for (const fs::path& path : client.config_paths()) {
    // A missing file is skipped because it holds no entry; disconnect_toml would report it as an
    // error.
    if (!path_found(path)) continue;
    Result<void> done = client.toml ? disconnect_toml(client, path) : disconnect_json(client, path);
    if (!done) return done;
  }
  return {};
}

}  // namespace talvoro::clients
