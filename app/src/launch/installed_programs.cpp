#include "launch/installed_programs.h"

#include <chrono>
#include <set>
#include <system_error>

#include "base/command_quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "base/windows_names.h"
#include "config/log.h"
#include "os/env.h"
#include "os/files.h"
#include "os/shell.h"

namespace talvoro::launch {

namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string strip_outer_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// The extension of a file name: the text after its last ".", none for a name whose only "." is
// its first character.
std::optional<std::string> extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

bool is_file(const fs::path& p) {
  return os::path_kind(p) == os::PathKind::File;
}

constexpr std::u16string_view kAppPaths = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

constexpr std::string_view kStartAppsScript =
    "[Console]::OutputEncoding = [Text.Encoding]::UTF8; Get-StartApps | ForEach-Object { $_.Name + '|' + "
    "$_.AppID }";

void collect_below(const fs::path& folder, std::vector<fs::path>& out, std::size_t depth,
                   std::set<fs::path>& visited) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(folder, ec);
  if (ec) key = folder;
  if (!visited.insert(key).second) return;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    std::error_code entry_ec;
    bool directory = entry.is_directory(entry_ec);
    if (!entry_ec && directory) {
      if (depth + 1 < kShortcutDepthLimit) collect_below(entry.path(), out, depth + 1, visited);
      continue;
    }
    std::string name = os::path_to_utf8(entry.path().filename());
    auto ext = extension_of(name);
    if (ext && equals_ascii_nocase(*ext, "lnk")) out.push_back(entry.path());
  }
}

}  // namespace

std::string file_name_part(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::vector<std::string> pathext_entries() {
  std::string text = os::env_var("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) out.push_back(to_lower(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::vector<std::string> split_path_list(std::string_view list) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::optional<std::string> search_path(std::string_view name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos || name == "." || name == "..")
    return std::nullopt;
  std::vector<std::string> exts = pathext_entries();
  std::string lower = to_lower(name);
  bool has_extension = false;
  for (const std::string& e : exts)
    if (ends_with(lower, e)) has_extension = true;
  for (const std::string& entry : split_path_list(os::env_var("PATH").value_or(""))) {
    fs::path folder = os::path_from_utf8(entry);
    if (!folder.is_absolute()) continue;
    if (has_extension) {
      fs::path candidate = folder / os::path_from_utf8(name);
      if (is_file(candidate)) return os::path_to_utf8(candidate);
      continue;
    }
    for (const std::string& e : exts) {
      fs::path candidate = folder / os::path_from_utf8(std::string(name) + e);
      if (is_file(candidate)) return os::path_to_utf8(candidate);
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name) {
  std::string exe = ends_with(to_lower(name), ".exe") ? std::string(name) : std::string(name) + ".exe";
  std::u16string key = std::u16string(kAppPaths) + utf8_to_utf16(exe);
  for (os::RegistryRoot root : {os::RegistryRoot::CurrentUser, os::RegistryRoot::LocalMachine}) {
    auto value = os::registry_default_text(root, key);
    if (!value) continue;
    std::string text = strip_outer_quotes(utf16_to_utf8(*value));
    if (!text.empty()) return text;
  }
  if (auto found = search_path(exe)) return found;
  return search_path(name);
}

std::vector<fs::path> start_menu_roots(const std::vector<fs::path>& roots) {
  std::vector<fs::path> out;
  for (const fs::path& root : roots) {
    // An unset folder must not turn into a folder relative to the current one.
    if (root.empty() || !root.is_absolute()) continue;
    fs::path programs = root / "Microsoft" / "Windows" / "Start Menu" / "Programs";
    if (os::path_kind(programs) == os::PathKind::Folder) out.push_back(programs);
  }
  return out;
}

void collect_shortcuts(const fs::path& folder, std::vector<fs::path>& out) {
  std::set<fs::path> visited;
  collect_below(folder, out, 0, visited);
}

int name_score(std::string_view lower_name, std::string_view query) {
  if (lower_name == query) return 3;
  if (starts_with(lower_name, query)) return 2;
  if (contains(lower_name, query)) return 1;
  return 0;
}

std::optional<fs::path> find_start_menu_shortcut(std::string_view name) {
  std::string query = to_lower(name);
  if (ends_with(query, ".lnk")) query.resize(query.size() - 4);
  std::vector<fs::path> roots = {os::path_from_utf8(os::env_var("ProgramData").value_or("C:\\ProgramData")),
                                 os::path_from_utf8(os::env_var("APPDATA").value_or(""))};
  std::optional<fs::path> best;
  int best_score = 0;
  std::size_t best_length = 0;
  for (const fs::path& folder : start_menu_roots(roots)) {
    std::vector<fs::path> shortcuts;
    collect_shortcuts(folder, shortcuts);
    for (const fs::path& shortcut : shortcuts) {
      std::string stem = os::path_to_utf8(shortcut.stem());
      std::string s = to_lower(stem);
      if (contains(s, "uninstall") || contains(s, "удал") || contains(s, "readme") || contains(s, "help"))
        continue;
      int score = name_score(s, query);
      std::size_t length = utf8_length(stem);
      if (score == 0) continue;
      if (score > best_score || (score == best_score && length < best_length)) {
        best = shortcut;
        best_score = score;
        best_length = length;
      }
    }
  }
  return best;
}

std::string shortcut_exe_name(const fs::path& shortcut) {
  auto target = os::shortcut_target_path(shortcut);
  if (!target) return {};
  // The program Windows runs for the target: its long name, without trailing dots and blanks.
  std::string name = to_lower(
      windows_file_name(os::path_to_utf8(os::long_path(os::path_from_utf8(utf16_to_utf8(*target))))));
  if (!ends_with(name, ".exe")) return {};
  return name;
}

std::optional<StoreApp> pick_store_app(std::string_view output, std::string_view name) {
  std::string query = to_lower(name);
  std::optional<StoreApp> best;
  int best_score = 0;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    std::string_view line =
        output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? output.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t bar = line.rfind('|');
    if (bar == std::string_view::npos) continue;
    std::string display(trim(line.substr(0, bar)));
    std::string app_id(trim(line.substr(bar + 1)));
    int score = name_score(to_lower(display), query);
    if (score > best_score) {
      best = StoreApp{std::move(display), std::move(app_id)};
      best_score = score;
    }
  }
  return best;
}

std::optional<StoreApp> find_store_app(std::string_view name) {
  fs::path program = powershell_path();
  std::string line =
      join_command_line({os::path_to_utf8(program), "-NoProfile", "-Command", std::string(kStartAppsScript)});
  auto output = os::run_captured(program, line, std::chrono::seconds(kStoreAppsTimeoutSeconds));
  if (!output) {
    if (output.error() == os::CaptureMiss::TimedOut)
      log_line(
          "talvoro: Get-StartApps gave no answer within 10 s; PowerShell was ended and Store apps were not "
          "searched");
    return std::nullopt;
  }
  return pick_store_app(utf16_to_utf8(utf8_to_utf16(output->out)), name);
}

std::string associated_exe_name(std::string_view text) {
  // The type Windows opens "report.pdf." as is ".pdf".
  std::string name = windows_file_name(file_name_part(text));
  std::string query;
  auto ext = name == ".." ? std::nullopt : extension_of(name);
  if (ext)
    query = "." + *ext;
  else
    query = std::string(text);
  auto exe = os::associated_executable(utf8_to_utf16(query));
  if (!exe) return {};
  return to_lower(file_name_part(utf16_to_utf8(*exe)));
}

fs::path powershell_path() {
  return os::windows_folder() / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
}

fs::path explorer_path() {
  return os::windows_folder() / "explorer.exe";
}

}  // namespace talvoro::launch
