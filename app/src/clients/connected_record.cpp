#include "clients/connected_record.h"

#include <algorithm>
#include <filesystem>

#include "base/utf.h"
#include "clients/config_files.h"
#include "config/folders.h"
#include "config/temp_name.h"
#include "os/files.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

fs::path record_path() {
  return install_root() / ".connected.json";
}

bool is_record_temp(std::string_view name) {
  return is_unique_temp_name(name, ".connected.json");
}

// Through a flushed temporary file and a rename, so that a killed write never leaves half a list.
void write_record(std::string_view text) {
  const fs::path dir = install_root();
  remove_stale_temps(dir, is_record_temp);
  const fs::path temp = unique_temp_path(dir, ".connected.json");
  os::FileResult<void> done = os::write_file_bytes(temp, text, /*flush=*/true);
  if (done) done = os::rename_replacing(temp, record_path());
  if (!done) {
    std::error_code ec;
    fs::remove(temp, ec);
  }
}

}  // namespace

std::vector<std::string> connected_ids() {
  os::FileResult<std::string> bytes = os::read_file_bytes(record_path());
  if (!bytes || !is_valid_utf8(*bytes) || bytes->starts_with("\xEF\xBB\xBF")) return {};
  Json list = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return {};
  std::vector<std::string> ids;
  for (const Json& id : list) {
    if (!id.is_string()) return {};
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

void remember_connected(std::string_view id) {
  // Two set-ups at once would each write the list they read, and one id would be lost.
  os::FileLock lock = lock_config_file(record_path());
  std::vector<std::string> ids = connected_ids();
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ", ";
    text += Json(ids[i]).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += "]";
  write_record(text);
}

bool is_connected_here(const ClientSpec& client) {
  std::vector<std::string> ids = connected_ids();
  if (std::find(ids.begin(), ids.end(), client.id) != ids.end()) return true;
  if (!client.folders_known()) return false;
  std::string prefix = os::path_to_utf8(install_root());
  prefix += static_cast<char>(fs::path::preferred_separator);
  for (const fs::path& path : client.config_paths()) {
    EntryLookup found = find_server_entry(client, path, kEntryName);
    if (found.kind != EntryLookup::Kind::Json) continue;
    std::optional<std::string> command = json_str_field(found.value, "command");
    if (command && command->starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace talvoro::clients
