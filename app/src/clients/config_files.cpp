#include "clients/config_files.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"
#include "base/utf.h"
#include "catalogue/json_input.h"
#include "clients/catalogue.h"
#include "clients/json_cleaning.h"
#include "clients/toml_text.h"
#include "i18n/tr.h"
#include "main/json_depth.h"
#include "os/files.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Deeper values are refused as unreadable: writing them back would recurse once per level.
constexpr std::size_t kMaxNesting = 256;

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

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += os::path_from_utf8(suffix);
  return result;
}

Result<Json> read_json_config(const fs::path& path) {
  os::FileResult<std::string> bytes = os::read_file_bytes(path);
  if (!bytes) {
    if (bytes.error().not_found) return Json::object();
    return file_failure(path, bytes.error());
  }
  if (!is_valid_utf8(*bytes))
    return fail(Error::os(os::path_to_utf8(path) + ": stream did not contain valid UTF-8"));
  std::string_view text = *bytes;
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  if (only_white_space(text)) return Json::object();

  std::string clean = remove_trailing_commas(remove_json_comments(text));
  if (std::optional<std::size_t> deep = mcp::json_too_deep_at(clean, kMaxNesting))
    return parse_failure(path, line_at(clean, *deep));
  auto parsed = tools::parse_json_located(clean);
  if (!parsed) return parse_failure(path, parsed.error().line);
  Json root = std::move(*parsed);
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

std::string json_config_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<void> write_config_safely(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto made = os::create_folders(path.parent_path()); !made)
      return fail(Error::os(made.error().text()));
  }
  if (path_found(path)) {
    fs::path backup = with_suffix(path, kBackupSuffix);
    if (!path_found(backup)) {
      // A failed backup does not stop the change: the user asked for it.
      if (auto old = os::read_file_bytes(path)) (void)os::write_file_bytes(backup, *old, true);
    }
  }
  fs::path temp = with_suffix(path, kTempSuffix);
  if (auto written = os::write_file_bytes(temp, bytes, true); !written)
    return fail(Error::os(written.error().text()));
  if (auto renamed = os::rename_replacing(temp, path); !renamed)
    return fail(Error::os(renamed.error().text()));
  return {};
}

void swap_remove_member(Json& object, std::string_view name) {
  auto& members = object.get_ref<Json::object_t&>();
  auto found =
      std::find_if(members.begin(), members.end(), [name](const auto& m) { return m.first == name; });
  if (found == members.end()) return;
  if (std::next(found) == members.end()) {
    members.erase(found);
    return;
  }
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

EntryLookup find_server_entry(const ClientSpec& client, const fs::path& path, std::string_view name) {
  EntryLookup found;
  if (!path_found(path)) return found;
  std::string prefix = std::string(client.servers_key) + "." + std::string(name);
  if (client.toml) {
    Result<std::string> text = read_text_config(path);
    if (!text) return {EntryLookup::Kind::Unreadable, {}, text.error().message};
    TomlSplit split = split_toml_tables(*text, prefix);
    if (split.inside.empty()) return found;
    return {EntryLookup::Kind::TomlTable, {}, join_lines(split.inside)};
  }
  Result<Json> root = read_json_config(path);
  if (!root) return {EntryLookup::Kind::Unreadable, {}, root.error().message};
  auto servers = root->find(std::string(client.servers_key));
  if (servers == root->end() || !servers->is_object()) return found;
  auto entry = servers->find(std::string(name));
  if (entry == servers->end()) return found;
  return {EntryLookup::Kind::Json, *entry, {}};
}

}  // namespace talvoro::clients
