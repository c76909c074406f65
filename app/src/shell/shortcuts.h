#pragma once
// The program's shortcuts in the user's desktop, Start-menu Programs and Startup folders, and the
// icon file they carry.

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace talvoro::shell {

inline constexpr std::string_view kProductName = "Talvoro";
inline constexpr std::string_view kLinkDescription = "talvoro - screen vision and control for AI agents";

// The link file of `name` for the kind "desktop" (the desktop folder), "startup" (the Startup
// folder under APPDATA) or any other text (the Start-menu Programs folder under APPDATA). A
// missing APPDATA counts as empty, so the path then starts with "Microsoft".
std::filesystem::path shortcut_path(std::string_view name, std::string_view kind);

// Writes a fresh link to this program ("app --hidden" when `hidden`, else "app"), working in the
// install root, with the icon file when it exists; returns its path. A failed save leaves no link.
Result<std::filesystem::path> create_shortcut(std::string_view name, std::string_view kind, bool hidden);

// Deletes the link file; a missing one is fine.
void remove_shortcut(std::string_view name, std::string_view kind);

// The install root's icons\Talvoro-v4.ico.
std::filesystem::path icon_file_path();

}  // namespace talvoro::shell
