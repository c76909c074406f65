#include "clients/catalogue.h"

#include <algorithm>
#include <system_error>

#include "access/access_key.h"
#include "base/utf.h"
#include "clients/user_folders.h"
#include "i18n/tr.h"
#include "os/files.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

using i18n::tr;

constexpr std::string_view kStorePackagePrefix = "Claude_";

fs::path home_or_empty() {
  return home_dir().value_or(fs::path());
}

bool home_known() {
  return home_dir().has_value();
}

bool roaming_known() {
  return roaming_appdata_dir().has_value();
}

bool harness_known() {
  return dsh_home_dir().has_value() && roaming_appdata_dir().has_value();
}

bool home_has(const char* name) {
  std::optional<fs::path> home = home_dir();
  return home && path_found(*home / name);
}

// The Store package folders of Claude Desktop under L\Packages, sorted; none when the folder cannot
// be listed.
std::optional<std::vector<fs::path>> claude_store_packages() {
  std::optional<fs::path> local = local_appdata_dir();
  if (!local) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(*local / "Packages", ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    std::string name = os::path_to_utf8(entry.filename());
    if (name.size() >= kStorePackagePrefix.size() &&
        name.compare(0, kStorePackagePrefix.size(), kStorePackagePrefix) == 0)
      kept.push_back(entry);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

bool claude_desktop_installed() {
  if (auto roaming = roaming_appdata_dir(); roaming && path_found(*roaming / "Claude")) return true;
  if (auto local = local_appdata_dir(); local && path_found(*local / "AnthropicClaude")) return true;
  auto packages = claude_store_packages();
  return packages && !packages->empty();
}

Json claude_desktop_entry(std::string_view) {
  Json entry = Json::object();
  entry["command"] = exe_path_text();
  entry["args"] = Json::array({"bridge"});
  return entry;
}

Json http_entry(std::string_view url) {
  Json entry = Json::object();
  entry["type"] = "http";
  entry["url"] = url;
  return entry;
}

Json url_entry(std::string_view url) {
  Json entry = Json::object();
  entry["url"] = url;
  return entry;
}

Json server_url_entry(std::string_view url) {
  Json entry = Json::object();
  entry["serverUrl"] = url;
  return entry;
}

Json http_url_entry(std::string_view url) {
  Json entry = Json::object();
  entry["httpUrl"] = url;
  return entry;
}

Json empty_entry(std::string_view) {
  return Json::object();
}

std::vector<fs::path> claude_code_paths() {
  return {home_or_empty() / ".claude.json"};
}
bool claude_code_installed() {
  return home_has(".claude.json") || home_has(".claude");
}

std::vector<fs::path> codex_paths() {
  return {home_or_empty() / ".codex" / "config.toml"};
}
bool codex_installed() {
  return home_has(".codex");
}

std::vector<fs::path> cursor_paths() {
  return {home_or_empty() / ".cursor" / "mcp.json"};
}
bool cursor_installed() {
  if (home_has(".cursor")) return true;
  std::optional<fs::path> local = local_appdata_dir();
  return local && path_found(*local / "Programs" / "cursor");
}

std::vector<fs::path> vscode_paths() {
  return {roaming_appdata_dir().value_or(fs::path()) / "Code" / "User" / "mcp.json"};
}
bool vscode_installed() {
  std::optional<fs::path> roaming = roaming_appdata_dir();
  return roaming && path_found(*roaming / "Code" / "User");
}

std::vector<fs::path> windsurf_paths() {
  return {home_or_empty() / ".codeium" / "windsurf" / "mcp_config.json"};
}
bool windsurf_installed() {
  std::optional<fs::path> home = home_dir();
  return home && path_found(*home / ".codeium" / "windsurf");
}

std::vector<fs::path> gemini_paths() {
  return {home_or_empty() / ".gemini" / "settings.json"};
}
bool gemini_installed() {
  return home_has(".gemini");
}

std::vector<fs::path> lmstudio_paths() {
  return {home_or_empty() / ".lmstudio" / "mcp.json"};
}
bool lmstudio_installed() {
  return home_has(".lmstudio");
}

std::vector<fs::path> no_paths() {
  return {};
}
bool harness_installed() {
  std::optional<fs::path> harness = dsh_home_dir();
  return harness && path_found(*harness / "profiles");
}

}  // namespace

bool path_found(const fs::path& path) {
  return os::path_kind(path).has_value();
}

std::string exe_path_text() {
  std::optional<fs::path> exe = os::exe_path();
  return exe ? os::path_to_utf8(*exe) : std::string();
}

std::vector<fs::path> claude_desktop_config_paths() {
  std::vector<fs::path> paths = {roaming_appdata_dir().value_or(fs::path()) / "Claude" /
                                 "claude_desktop_config.json"};
  if (auto packages = claude_store_packages()) {
    for (const fs::path& package : *packages) {
      fs::path copy = package / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
      if (path_found(copy)) paths.push_back(std::move(copy));
    }
  }
  return paths;
}

std::vector<ClientSpec> client_catalogue() {
  std::vector<ClientSpec> rows;
  rows.reserve(9);
  rows.push_back({tr("Полностью закройте Claude Desktop (значок в трее → Quit) и откройте снова."),
                  "claude_desktop", "Claude Desktop", claude_desktop_config_paths, claude_desktop_installed,
                  claude_desktop_entry, "mcpServers", std::nullopt, false, false, roaming_known});
  rows.push_back({tr("Начните новую сессию Claude Code."), "claude_code", "Claude Code", claude_code_paths,
                  claude_code_installed, http_entry, "mcpServers", "headers", false, false, home_known});
  rows.push_back({tr("Перезапустите Codex."), "codex", "Codex (ChatGPT)", codex_paths, codex_installed,
                  url_entry, "mcp_servers", "http_headers", true, false, home_known,
                  ClientSpec::OffSwitch{"enabled", false}});
  rows.push_back({tr("Cursor подхватит сам; если нет — Settings → MCP → обновить."), "cursor", "Cursor",
                  cursor_paths, cursor_installed, url_entry, "mcpServers", "headers", false, false,
                  home_known, ClientSpec::OffSwitch{"disabled", true}});
  rows.push_back(
      {tr("В VS Code откройте чат Copilot в режиме Agent и включите Talvoro в списке инструментов."),
       "vscode", "VS Code (Copilot)", vscode_paths, vscode_installed, http_entry, "servers", "headers", false,
       false, roaming_known});
  rows.push_back({tr("В Windsurf откройте Cascade → MCP и нажмите обновить."), "windsurf", "Windsurf",
                  windsurf_paths, windsurf_installed, server_url_entry, "mcpServers", "headers", false, false,
                  home_known, ClientSpec::OffSwitch{"disabled", true}});
  rows.push_back({tr("Перезапустите Gemini CLI."), "gemini", "Gemini CLI", gemini_paths, gemini_installed,
                  http_url_entry, "mcpServers", "headers", false, false, home_known});
  rows.push_back({tr("LM Studio подхватит сам; включите Talvoro в чате (значок инструментов)."), "lmstudio",
                  "LM Studio", lmstudio_paths, lmstudio_installed, url_entry, "mcpServers", "headers", false,
                  false, home_known});
  rows.push_back({tr("Перезапустите DeepSeek Harness — бандл подхватывается при старте."), "deepseek",
                  "DeepSeek Harness", no_paths, harness_installed, empty_entry, "mcpServers", std::nullopt,
                  false, true, harness_known});
  return rows;
}

std::optional<ClientSpec> find_client(std::string_view id) {
  for (ClientSpec& row : client_catalogue())
    if (row.id == id) return std::move(row);
  return std::nullopt;
}

Json client_entry(const ClientSpec& client, std::string_view url) {
  Json entry = client.make_entry(url);
  if (client.headers_key && entry.is_object()) {
    Json headers = Json::object();
    headers["Authorization"] = "Bearer " + access::access_key();
    entry[std::string(*client.headers_key)] = std::move(headers);
  }
  return entry;
}

}  // namespace talvoro::clients
