#pragma once
// Where the per-user data and the program's own files live. Nothing is cached: each call reads the
// environment and the file system afresh.

#include <filesystem>
#include <optional>

namespace talvoro {

// "Talvoro" under APPDATA; the relative path "Talvoro" when APPDATA is missing or not valid text.
// The folder is not created here.
std::filesystem::path data_dir();

// TALVORO_ROOT when set, else the folder found from the program file's path (install_root_from).
std::filesystem::path install_root();

// Once, at start: a relative TALVORO_ROOT is resolved against the current folder and set again,
// so that the install root, and every library loaded from it, never follows a later change of
// the current folder. An absolute value is left as it is.
void resolve_install_root_at_start();

// The probes from the program file's path (none: the system cannot tell, so the current folder is
// probed): the exe folder when it holds onnxruntime.dll or unins000.exe; else the first of the exe
// folder and up to four ancestors that holds .mcp_key or talvoro/__init__.py; else the exe folder.
std::filesystem::path install_root_from(const std::optional<std::filesystem::path>& exe);

}  // namespace talvoro
