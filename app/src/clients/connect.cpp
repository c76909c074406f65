#include "clients/connect.h"

#include "base/unicode.h"
#include "base/utf.h"
#include "clients/catalogue.h"
#include "clients/connected_record.h"
#include "clients/deepseek_bundle.h"
#include "clients/toml_text.h"
#include "clients/user_folders.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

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
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_code_point(text, pos))) end = pos;
  }
  text.resize(end);
  return text;
}

Result<void> connect_json(const ClientSpec& client, const fs::path& path, std::string_view url) {
  Result<Json> root = read_json_config(path);
  if (!root) return fail(root.error());
  const std::string servers_key(client.servers_key);
  Json servers = Json::object();
  if (auto it = root->find(servers_key); it != root->end() && it->is_object()) servers = *it;
  if (auto legacy = servers.find(std::string(kLegacyEntryName)); legacy != servers.end()) {
    if (is_own_entry({EntryLookup::Kind::Json, *legacy, {}}, url))
      swap_remove_member(servers, kLegacyEntryName);
  }
  servers[std::string(kEntryName)] = client_entry(client, url);
  (*root)[servers_key] = std::move(servers);
  return write_config_safely(path, json_config_text(*root));
}

Result<void> connect_toml(const ClientSpec& client, const fs::path& path, std::string_view url) {
  std::string text;
  if (path_found(path)) {
    Result<std::string> read = read_text_config(path);
    if (!read) return fail(read.error());
    text = std::move(*read);
  }
  TomlSplit ours = split_toml_tables(text, table_prefix(client, kEntryName));
  TomlSplit legacy = split_toml_tables(join_lines(ours.outside), table_prefix(client, kLegacyEntryName));
  const bool drop_legacy = !legacy.inside.empty() &&
                           is_own_entry({EntryLookup::Kind::TomlTable, {}, join_lines(legacy.inside)}, url);
  std::string rest = trim_end(join_lines(drop_legacy ? legacy.outside : ours.outside));

  std::string table = "[" + table_prefix(client, kEntryName) + "]";
  const Json entry = client_entry(client, url);
  for (const auto& [name, value] : entry.items()) table += "\n" + name + " = " + toml_value(value);
  std::string out = rest.empty() ? std::string() : rest + "\n\n";
  out += table;
  out += "\n";
  return write_config_safely(path, out);
}

Result<void> disconnect_toml(const ClientSpec& client, const fs::path& path) {
  Result<std::string> text = read_text_config(path);
  if (!text) return fail(text.error());
  TomlSplit ours = split_toml_tables(*text, table_prefix(client, kEntryName));
  TomlSplit legacy = split_toml_tables(join_lines(ours.outside), table_prefix(client, kLegacyEntryName));
  if (ours.inside.empty() && legacy.inside.empty()) return {};
  return write_config_safely(path, trim_end(join_lines(legacy.outside)) + "\n");
}

Result<void> disconnect_json(const ClientSpec& client, const fs::path& path) {
  Result<Json> root = read_json_config(path);
  if (!root) return fail(root.error());
  auto servers = root->find(std::string(client.servers_key));
  if (servers == root->end() || !servers->is_object()) return {};
  bool ours = servers->contains(std::string(kEntryName));
  auto legacy = servers->find(std::string(kLegacyEntryName));
  bool old = legacy != servers->end() && legacy->is_object() && args_name_legacy(*legacy);
  if (!ours && !old) return {};
  if (ours) swap_remove_member(*servers, kEntryName);
  if (old) swap_remove_member(*servers, kLegacyEntryName);
  return write_config_safely(path, json_config_text(*root));
}

}  // namespace

bool is_own_entry(const EntryLookup& found, std::string_view url) {
  if (found.kind == EntryLookup::Kind::TomlTable)
    return found.text.find(kLegacyEntryName) != std::string::npos ||
           found.text.find(url) != std::string::npos;
  if (found.kind != EntryLookup::Kind::Json || !found.value.is_object()) return false;
  if (args_name_legacy(found.value)) return true;
  const std::string_view bare_url = without_trailing_slashes(url);
  for (const char* member : {"url", "serverUrl", "httpUrl"}) {
    std::optional<std::string> value = json_str_field(found.value, member);
    if (value && without_trailing_slashes(*value) == bare_url) return true;
  }
  return false;
}

Result<void> connect_client(const ClientSpec& client, std::string_view url) {
  if (!client.folders_known()) return fail(Error::runtime(user_folder_unknown_text()));
  if (client.bundle) {
    if (Result<void> installed = install_deepseek_bundle(url); !installed) return installed;
    remember_connected(client.id);
    return {};
  }
  for (const fs::path& path : client.config_paths()) {
    Result<void> written = client.toml ? connect_toml(client, path, url) : connect_json(client, path, url);
    if (!written) return written;
  }
  remember_connected(client.id);
  return {};
}

Result<void> disconnect_client(const ClientSpec& client) {
  if (!client.folders_known()) return fail(Error::runtime(user_folder_unknown_text()));
  if (client.bundle) {
    remove_deepseek_bundle();
    return {};
  }
  for (const fs::path& path : client.config_paths()) {
    if (!path_found(path)) continue;
    Result<void> done = client.toml ? disconnect_toml(client, path) : disconnect_json(client, path);
    if (!done) return done;
  }
  return {};
}

}  // namespace talvoro::clients
