/*
 * Reads client files into values that can be changed and written back, and puts the changed text
 * in place of the old file. The readers check for UTF-8, drop a byte-order mark and turn failures
 * into messages that name the file. write_config_safely follows a link, makes the one-time backup
 * and swaps the content in by a rename. Neither the readers nor the writer take the lock: a caller
 * takes lock_config_file before reading and holds it until the write returns. find_server_entry
 * looks up one entry through the same readers.
 */
#include "clients/config_files.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/text_hash.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "catalogue/json_input.h"
#include "clients/catalogue.h"
#include "clients/json_cleaning.h"
#include "clients/toml_text.h"
#include "clients/user_folders.h"
#include "config/temp_name.h"
#include "i18n/tr.h"
#include "json/json_depth.h"
#include "os/file_links.h"
#include "os/files.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Deeper values are refused as unreadable: writing them back would recurse once per level.
constexpr std::size_t kMaxNesting = 256;

// Goes by code points, not bytes, so white space outside ASCII can count too. Empty text passes as
// blank.
bool only_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_code_point(text, pos))) return false;
  }
  return true;
}

std::size_t line_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

tl::unexpected<Error> parse_failure(const fs::path& path, std::size_t line) {
  std::string p = os::path_to_utf8(path);
  std::string lineno = std::to_string(line);
  return fail(Error::value(
      i18n::tr("{p} не удалось прочитать (строка {lineno}): файл не тронут, поправьте его вручную",
               {{"p", p}, {"lineno", lineno}})));
}

tl::unexpected<Error> file_failure(const fs::path& path, const os::FileError& error) {
  return fail(Error::os(os::path_to_utf8(path) + ": " + error.text()));
}

}  // namespace

// The suffix is appended to the whole name, so "config.json" becomes "config.json.before-talvoro"
// and keeps its extension inside.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += os::path_from_utf8(suffix);
  return result;
}

Result<Json> read_json_config(const fs::path& path) {
  os::FileResult<std::string> bytes = os::read_file_bytes(path);
  if (!bytes) {
    // Only a missing file reads as empty, so that connecting can create it. Another read error
    // must fail here, or an existing file would be taken for empty and overwritten.
    if (bytes.error().not_found) return Json::object();
    return file_failure(path, bytes.error());
  }
  if (!is_valid_utf8(*bytes))
    return fail(Error::os(os::path_to_utf8(path) + ": stream did not contain valid UTF-8"));
  std::string_view text = *bytes;
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  if (only_white_space(text)) return Json::object();

  std::string clean = remove_trailing_commas(remove_json_comments(text));
  // The depth is checked on the text, before a tree is built from it.
  if (std::optional<std::size_t> deep = mcp::json_too_deep_at(clean, kMaxNesting))
    return parse_failure(path, line_at(clean, *deep));
  auto parsed = tools::parse_json_located(clean, tools::NumberTexts::KeepUnusual);
  if (!parsed) return parse_failure(path, parsed.error().line);
  Json root = std::move(*parsed);
  // A top-level array or number is valid JSON but has no members to put an entry in, so it is
  // refused and not replaced.
  if (!root.is_object())
    return fail(
        Error::value(i18n::tr("{p}: неожиданный формат, файл не тронут", {{"p", os::path_to_utf8(path)}})));
  return root;
}

Result<std::string> read_text_config(const fs::path& path) {
  os::FileResult<std::string> bytes = os::read_file_bytes(path);
  if (!bytes) return file_failure(path, bytes.error());
  if (!is_valid_utf8(*bytes))
    return fail(Error::os(os::path_to_utf8(path) + ": stream did not contain valid UTF-8"));
  std::string text = std::move(*bytes);
  if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.erase(0, kByteOrderMark.size());
  return text;
}

namespace {

// Two-space indented, as the JSON library writes it, except that a number kept as its text
// (NumberTexts::KeepUnusual) is written as that text.
void write_config_value(std::string& out, const Json& value, std::size_t indent) {
  auto leaf = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // A number whose text was kept travels as a binary value with a subtype of its own. Its bytes
  // are that text and go out without quotes.
  if (value.is_binary() && value.get_binary().has_subtype() &&
      value.get_binary().subtype() == tools::kNumberTextSubtype) {
    const auto& bytes = value.get_binary();
    out.append(bytes.begin(), bytes.end());
    return;
  }
  const bool object = value.is_object();
  // Empty objects and arrays are dumped too, which gives {} or [] on one line. The loop below can
  // then count on at least one member.
  if ((!object && !value.is_array()) || value.empty()) {
    out += leaf(value);
    return;
  }
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out.append(indent + 2, ' ');
    if (object) {
      // The key is dumped as a JSON string of its own, which gives it quotes and escapes.
      out += leaf(Json(it.key()));
      out += ": ";
    }
    write_config_value(out, *it, indent + 2);
  }
  out += '\n';
  out.append(indent, ' ');
  out += object ? '}' : ']';
}

}  // namespace

std::string json_config_text(const Json& value) {
  std::string out;
  write_config_value(out, value, 0);
  return out + "\n";
}

namespace {

// The file a change is written to: the path, or the file its link leads to, so that a link kept
// with the user's other dotfiles stays a link.
Result<fs::path> written_path(const fs::path& path) {
  if (!os::is_folder_link(path)) return path;
  std::optional<fs::path> target = os::final_path(path);
  if (!target) return fail(Error::os("the file is a link that leads nowhere"));
  return *target;
}

// The name's temporary files: its own and its backup's.
bool is_config_temp(std::string_view name, std::string_view file_name) {
  // For "a.json" both "a.json.<digits>.talvoro-tmp" and
  // "a.json.before-talvoro.<digits>.talvoro-tmp" match; the temporary files of other files in the
  // folder do not.
  const std::string backup = std::string(file_name) + std::string(kBackupSuffix);
  return is_unique_temp_name(name, file_name, kTempSuffix) || is_unique_temp_name(name, backup, kTempSuffix);
}

void remove_stale_temps_beside(const fs::path& file) {
  const std::string file_name = os::path_to_utf8(file.filename());
  remove_stale_temps(file.parent_path(),
                     [&](std::string_view name) { return is_config_temp(name, file_name); });
}

// The bytes to `to` through a flushed temporary file of this write's own and a rename; `keep_mode`
// gives the temporary file its permissions first, `owner_only` then the owner's alone. With
// `no_replace` a file already at `to` stays.
Result<void> write_through_temp(const fs::path& to, std::string_view bytes, const fs::path* keep_mode,
                                bool no_replace, bool owner_only = false) {
  // The temporary file lies in the target's own folder, which keeps the rename within one file
  // system.
  const fs::path temp = unique_temp_path(to.parent_path(), os::path_to_utf8(to.filename()), kTempSuffix);
  os::FileResult<void> done = os::write_file_bytes(temp, bytes, /*flush=*/true);
  // Permissions are set while the content still has its temporary name, so the final name never
  // shows up with other ones. The owner's restriction comes second, because the copied permissions
  // would undo it.
  if (done && keep_mode) done = os::copy_permissions(*keep_mode, temp);
  if (done && owner_only) done = os::restrict_to_owner(temp);
  Result<void> moved;
  if (!done) moved = fail(Error::os(done.error().text()));
  if (moved) {
    if (no_replace) {
      moved = os::move_file_no_replace(temp, to);
    } else if (auto renamed = os::rename_replacing(temp, to); !renamed) {
      moved = fail(Error::os(renamed.error().text()));
    }
  }
  // The temporary file is removed after a failure at any step. An error of the removal is dropped,
  // so the caller gets the one that stopped the write.
  if (!moved) {
    std::error_code ec;
    fs::remove(temp, ec);
  }
  return moved;
}

}  // namespace

Result<TomlFile> read_toml_config(const fs::path& path) {
  Result<std::string> text = read_text_config(path);
  if (!text) return fail(text.error());
  auto parsed = TomlFile::parse(*text);
  if (!parsed) return parse_failure(path, parsed.error().line);
  return std::move(*parsed);
}

void remove_stale_config_temps(const fs::path& path) {
  if (Result<fs::path> target = written_path(path)) remove_stale_temps_beside(*target);
}

Result<void> write_config_safely(const fs::path& path, std::string_view bytes, std::string_view secret) {
  // All later steps work on the resolved target. A rename onto the link itself would replace the
  // link with a plain file.
  Result<fs::path> resolved = written_path(path);
  if (!resolved) return fail(resolved.error());
  const fs::path& target = *resolved;
  if (target.has_parent_path()) {
    if (auto made = os::create_folders(target.parent_path()); !made)
      return fail(Error::os(made.error().text()));
  }
  remove_stale_temps_beside(target);
  const bool exists = path_found(target);
  // On POSIX systems a rename can replace a file that is itself read-only, so the mark has to be
  // checked here. It comes before the backup, so a refused change leaves no backup either.
  if (exists && os::is_read_only(target)) return fail(Error::os(std::string(kReadOnlyText)));
  if (exists) {
    fs::path backup = with_suffix(target, kBackupSuffix);
    const auto holds_secret = [&](std::string_view text) {
      // An empty secret is ruled out first: searching for an empty string succeeds at once and
      // would make each backup private.
      return !secret.empty() && text.find(secret) != std::string_view::npos;
    };
    // The backup is moved with `no_replace`, so one that appears between this check and the move
    // is kept.
    if (!path_found(backup)) {
      // A failed backup does not stop the change: the user asked for it.
      if (auto old = os::read_file_bytes(target))
        (void)write_through_temp(backup, *old, &target, true, holds_secret(*old));
    } else if (auto kept = os::read_file_bytes(backup); kept && holds_secret(*kept)) {
      // A backup made before backups holding the key were kept private.
      (void)os::restrict_to_owner(backup);
    }
  }
  return write_through_temp(target, bytes, exists ? &target : nullptr, false);
}

// The link is followed and the path made absolute and normalised before hashing, so that different
// spellings of one file share a lock: "/a/b/../c.json" and "/a/c.json" give the same name. A link
// that leads nowhere is hashed by its own path.
os::FileLock lock_config_file(const fs::path& path) {
  Result<fs::path> target = written_path(path);
  std::error_code ec;
  fs::path absolute = fs::absolute(target ? *target : path, ec);
  const std::uint64_t hash = text_hash(os::path_to_utf8((ec ? path : absolute).lexically_normal()));
  // The data folder as the clients' own folders find it: never one relative to the working folder.
  std::optional<fs::path> roaming = roaming_appdata_dir();
  if (!roaming) return {};
  const fs::path folder = *roaming / "Talvoro" / "locks";
  if (!os::create_folders(folder)) return {};
  auto lock = os::lock_file(folder / os::path_from_utf8(fmt::format("{:016x}.lock", hash)));
  return lock ? std::move(*lock) : os::FileLock();
}

// Removing b from a, b, c, d gives a, d, c. A name that is absent changes nothing, and the last
// member is simply erased.
void swap_remove_member(Json& object, std::string_view name) {
  auto& members = object.get_ref<Json::object_t&>();
  auto found =
      std::find_if(members.begin(), members.end(), [name](const auto& m) { return m.first == name; });
  if (found == members.end()) return;
  if (std::next(found) == members.end()) {
    members.erase(found);
    return;
  }
  // The pairs of an ordered object have constant keys, so the last one cannot be assigned over the
  // removed one and the object is built anew. References and iterators into the old object must
  // not be used afterwards.
  Json rebuilt = Json::object();
  for (auto it = members.begin(); std::next(it) != members.end(); ++it) {
    auto& member = it == found ? members.back() : *it;
    rebuilt[member.first] = std::move(member.second);
  }
  object = std::move(rebuilt);
}

std::optional<std::string> json_str_field(const Json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(std::string(name));
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> json_bool_field(const Json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(std::string(name));
  if (it == value.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

EntryLookup find_server_entry(const ClientSpec& client, const fs::path& path, std::string_view name) {
  EntryLookup found;
  // A missing file is NotFound. Without this check a TOML client's missing file would be
  // Unreadable, since read_toml_config fails on it.
  if (!path_found(path)) return found;
  if (client.toml) {
    Result<TomlFile> file = read_toml_config(path);
    if (!file) return {EntryLookup::Kind::Unreadable, {}, file.error().message};
    TomlEntry entry = file->entry(client.servers_key, name);
    if (!entry.present) return found;
    std::vector<std::string> lines;
    for (std::size_t line : entry.lines) lines.push_back(file->lines()[line]);
    return {EntryLookup::Kind::TomlTable, {}, join_lines(lines)};
  }
  Result<Json> root = read_json_config(path);
  if (!root) return {EntryLookup::Kind::Unreadable, {}, root.error().message};
  auto servers = root->find(std::string(client.servers_key));
  // A servers member that is not an object holds no entry, so it gives NotFound, not Unreadable.
  if (servers == root->end() || !servers->is_object()) return found;
  auto entry = servers->find(std::string(name));
  if (entry == servers->end()) return found;
  return {EntryLookup::Kind::Json, *entry, {}};
}

}  // namespace talvoro::clients
