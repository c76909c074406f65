/*
 * Replaces the access key and carries the new one into the client configurations that name this
 * endpoint. renew_access_key stores the key first, then swaps the cached one, walks the client
 * catalogue to reconnect outdated entries, and ends by having reload_connection_data refresh the
 * page. A key that cannot be made or stored ends the run early, with only the notice set.
 */
#include "clients/key_renewal.h"

#include "access/access_key.h"
#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/config_files.h"
#include "clients/connect.h"
#include "clients/connect_prompt.h"
#include "clients/toml_text.h"
#include "config/folders.h"
#include "config/port.h"
#include "i18n/tr.h"

namespace talvoro::clients {

namespace {

// The entry names the endpoint exactly: its first address member for JSON, the quoted URL for TOML.
bool uses_endpoint(const EntryLookup& found, std::string_view url) {
  // The URL is sought with its quotation marks, so a longer address that merely begins with it
  // does not match.
  if (found.kind == EntryLookup::Kind::TomlTable)
    return found.text.find(toml_value(Json(url))) != std::string::npos;
  if (found.kind != EntryLookup::Kind::Json) return false;
  for (const char* member : {"url", "serverUrl", "httpUrl"}) {
    // The first address found decides, even when a later member would match.
    if (std::optional<std::string> address = json_str_field(found.value, member)) return *address == url;
  }
  return false;
}

Result<void> store_key(const std::string& key) {
  access::WrittenKey written = access::write_access_key(install_root(), key);
  if (!written.stored) return fail(Error::os(written.error));
  return {};
}

}  // namespace

void reload_connection_data(ConnectionData& page) {
  page.key_preview = masked_key_preview();
  page.connect_prompt = connect_prompt_text();
  page.shown_prompt = masked_connect_prompt_text();
  // Cleared together with the width, so that no line of the former prompt outlives it.
  page.prompt_wrap_width = 0;
  page.prompt_lines.clear();
  page.client_rows = client_states();
}

void renew_access_key(ConnectionData& page) {
  std::optional<std::string> key = access::new_access_key();
  Result<void> stored = key ? store_key(*key) : fail(Error::os("no random source could make a key"));
  if (!stored) {
    page.notice = {i18n::tr("Не удалось записать новый ключ: {v1}", {{"v1", stored.error().message}}), false};
    return;
  }
  access::replace_cached_access_key(*key);

  const std::string url = server_url();
  std::string names;
  for (const ClientSpec& row : client_catalogue()) {
    if (row.bundle || !row.headers_key) continue;
    if (client_status(row, url) != "outdated") continue;
    std::vector<std::filesystem::path> paths = row.config_paths();
    if (paths.empty()) continue;
    // Being outdated is not enough: an entry that names another endpoint stays as it is.
    if (!uses_endpoint(find_server_entry(row, paths.front(), kEntryName), url)) continue;
    // A client that cannot be rewritten is left out of the notice, and the loop goes on.
    if (!connect_client(row, url)) continue;
    if (!names.empty()) names += ", ";
    names += row.display_name;
  }

  // Follows the rewrites, so that the rows are read after them.
  reload_connection_data(page);
  page.notice = {names.empty() ? i18n::tr("Новый ключ готов. Подключённых приложений нет.")
                               : i18n::tr("Новый ключ записан: {names}. Перезапустите эти приложения.",
                                          {{"names", names}}),
                 true};
}

}  // namespace talvoro::clients
