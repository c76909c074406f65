/*
 * Works out one status word per client by comparing what its first configuration file holds with
 * the entry the program would write now. client_status sends a bundle client to a check of its own
 * on folders and links. For the others it looks up the entry, lets the client's off switch decide
 * first, then compares the members. Only when no current entry is found does it try the legacy
 * name and ask whether the client is installed.
 */
#include "clients/client_status.h"

#include "access/access_key.h"
#include "clients/catalogue.h"
#include "clients/config_files.h"
#include "clients/connect.h"
#include "clients/deepseek_bundle.h"
#include "clients/toml_text.h"
#include "config/port.h"
#include "config/switches.h"
#include "os/file_links.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

// The order of the checks decides the word: with no linked profile the answer is "off" before the
// bundle folder is looked at, while links that remain without the folder give "outdated".
StatusWord bundle_status(const ClientSpec& client, std::string_view url) {
  if (!client.is_installed()) return "missing";
  std::vector<fs::path> profiles = deepseek_profile_dirs();
  std::size_t linked = 0;
  for (const fs::path& profile : profiles)
    if (profile_is_linked(profile)) ++linked;
  if (linked == 0) return "off";
  std::optional<fs::path> bundle = bundle_dir();
  if (!bundle || !path_found(*bundle)) return "outdated";
  Result<std::string> patch = read_text_config(*bundle / "cordis.patch.yml");
  if (!patch) return "error";
  // The patch is searched as plain text, so a changed URL or access key shows up without parsing
  // the YAML.
  if (patch->find(url) == std::string::npos || patch->find(access::access_key()) == std::string::npos)
    return "outdated";
  // With 2 of 3 profiles linked the client is "outdated", not "on".
  if (linked != profiles.size()) return "outdated";
  std::optional<fs::path> bundle_final = os::final_path(*bundle);
  for (const fs::path& profile : profiles) {
    fs::path link = bundle_link_path(profile);
    if (!os::is_folder_link(link)) return "outdated";
    // Both ends are resolved before they are compared, since a link can exist and lead to another
    // folder. An end that cannot be resolved counts as a mismatch.
    std::optional<fs::path> link_final = os::final_path(link);
    if (!link_final || !bundle_final || *link_final != *bundle_final) return "outdated";
  }
  return "on";
}

bool switched_off(const ClientSpec& client, const EntryLookup& found) {
  if (!client.off_switch) return false;
  if (found.kind == EntryLookup::Kind::Json)
    return client.switched_off(json_bool_field(found.value, client.off_switch->member));
  if (found.kind != EntryLookup::Kind::TomlTable) return false;
  // A TOML lookup carries the entry as text, so its lines are parsed again as a small document to
  // read the flag. Text that does not parse counts as not switched off.
  auto table = TomlFile::parse(found.text);
  return table &&
         client.switched_off(table->entry_flag(client.servers_key, kEntryName, client.off_switch->member));
}

}  // namespace

bool entry_switched_off(const ClientSpec& client) {
  if (!client.off_switch || !client.folders_known() || client.bundle) return false;
  std::vector<fs::path> paths = client.config_paths();
  return !paths.empty() && switched_off(client, find_server_entry(client, paths.front(), kEntryName));
}

// Members are looked up by name because ordered_json's own == compares them in stored order:
// {"a":1,"b":2} equals {"b":2,"a":1} here. The sizes are compared first, so a member that only `b`
// has is noticed. Array order still counts.
bool json_equal(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, value] : a.items()) {
      auto other = b.find(name);
      if (other == b.end() || !json_equal(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

StatusWord client_status(const ClientSpec& client, std::string_view url) {
  // Without the user's folder every path of the client would be relative: nothing is read.
  if (!client.folders_known()) return "missing";
  if (client.bundle) return bundle_status(client, url);
  std::vector<fs::path> paths = client.config_paths();
  if (paths.empty()) return "error";
  const fs::path& path = paths.front();
  EntryLookup found = find_server_entry(client, path, kEntryName);
  // The client does not start a server its own switch turned off.
  if (switched_off(client, found)) return "off";
  switch (found.kind) {
    case EntryLookup::Kind::Unreadable:
      return "error";
    case EntryLookup::Kind::Json: {
      Json expected = client_entry(client, url);
      if (!found.value.is_object()) return "outdated";
      // Only the members the program writes are compared, so what the user added to the entry does
      // not make it "outdated".
      for (const auto& [name, value] : expected.items()) {
        auto have = found.value.find(name);
        if (have == found.value.end() || !json_equal(*have, value)) return "outdated";
      }
      return "on";
    }
    case EntryLookup::Kind::TomlTable: {
      const Json expected = client_entry(client, url);
      for (const auto& [name, value] : expected.items())
        if (found.text.find(toml_value(value)) == std::string::npos) return "outdated";
      return "on";
    }
    case EntryLookup::Kind::NotFound:
      break;
  }
  // Reached only when the current name is absent: an entry of the program's own under the legacy
  // name gives "outdated" instead of "off".
  EntryLookup legacy = find_server_entry(client, path, kLegacyEntryName);
  if (is_own_entry(legacy, url)) return "outdated";
  return client.is_installed() ? "off" : "missing";
}

std::vector<ClientState> client_states() {
  const std::string url = server_url();
  std::vector<ClientSpec> catalogue = client_catalogue();
  std::vector<ClientState> states;
  states.reserve(catalogue.size());
  const bool demo = render_demo_enabled();
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const ClientSpec& row = catalogue[i];
    StatusWord word;
    // The demo words go by row position, and no client file is read for them.
    if (demo)
      word = i == 0 ? "on" : i == 1 ? "outdated" : i == 2 ? "off" : "missing";
    else
      word = client_status(row, url);
    states.push_back({row.id, row.display_name, word});
  }
  return states;
}

}  // namespace talvoro::clients
