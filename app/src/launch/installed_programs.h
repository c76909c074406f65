#pragma once
// Turning a program name as a user says it ("Telegram", "paint", "chrome") into something that can
// be started: App Paths and the PATH folders, the Start menu's shortcuts, the Start-menu list of
// Store applications; and the executable behind a shortcut or a file type. Nothing here fails: a
// lookup that finds nothing (or meets an unreadable key, folder or file) gives nothing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::launch {

// The last part of a path text, after its last "\" or "/"; empty when it ends with one.
std::string file_name_part(std::string_view path);

// The full path of an executable: App Paths in the user's hive, then the machine's, then the PATH
// folders.
std::optional<std::string> find_program(std::string_view name);

// The first regular file named `name` (with each executable extension when it has none) in the
// PATH folders. The current folder is never searched: the server inherits whatever folder its
// client runs in, and a program planted there must not answer for a name. Names that are paths
// and PATH entries that are not absolute are left out for the same reason.
std::optional<std::string> search_path(std::string_view name);

// PATHEXT's entries lower-cased, in order, empty ones dropped (".COM;.EXE;.BAT;.CMD" when unset).
std::vector<std::string> pathext_entries();

// A PATH-style list split at ";", double quotes around an entry removed, empty entries dropped.
std::vector<std::string> split_path_list(std::string_view list);

// The best-matching shortcut of the all-users and then the user's Start-menu program folders.
std::optional<std::filesystem::path> find_start_menu_shortcut(std::string_view name);

// The Start-menu program folder of each root that has one.
std::vector<std::filesystem::path> start_menu_roots(const std::vector<std::filesystem::path>& roots);

// Folders followed below the Start-menu folder; a link that leads back up is met only once.
inline constexpr std::size_t kShortcutDepthLimit = 16;

// Appends every shortcut file under the folder, depth first, each folder (links resolved) visited
// once and at most kShortcutDepthLimit levels down.
void collect_shortcuts(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// The lower-case file name of the executable the shortcut points to; empty for anything else.
std::string shortcut_exe_name(const std::filesystem::path& shortcut);

// Rates a lower-cased name against the query: 3 equal, 2 starts with it, 1 contains it, 0 not.
int name_score(std::string_view lower_name, std::string_view query);

struct StoreApp {
  std::string name;
  std::string app_id;
  bool operator==(const StoreApp&) const = default;
};

// The best line of Get-StartApps output ("Name|AppID" lines) for the name; the first of the top
// score wins.
std::optional<StoreApp> pick_store_app(std::string_view output, std::string_view name);

// How long the Store applications' query may take; then PowerShell is ended.
inline constexpr int kStoreAppsTimeoutSeconds = 10;

// The Start-menu application entry that matches best, from PowerShell's Get-StartApps.
std::optional<StoreApp> find_store_app(std::string_view name);

// The lower-case file name of the program registered for the file's type (or for a type such as
// ".html"); empty when none.
std::string associated_exe_name(std::string_view path_or_type);

// The system's PowerShell and Explorer, always by their full paths in the Windows folder.
std::filesystem::path powershell_path();
std::filesystem::path explorer_path();

}  // namespace talvoro::launch
