/*
 * Finds the data folder and the install root from environment variables, and falls back to probing
 * the disk around the program file. The start-up step rewrites a relative root variable in the
 * environment itself, so the later lookups read an absolute path.
 */
#include "config/folders.h"

#include "os/env.h"
#include "os/files.h"

namespace talvoro {

namespace {
constexpr int kFoldersSearched = 5;  // the exe folder and four ancestors
}

std::filesystem::path data_dir() {
  std::optional<std::string> app_data = os::env_var("APPDATA");
  if (!app_data) return "Talvoro";
  return os::path_from_utf8(*app_data) / "Talvoro";
}

std::filesystem::path install_root() {
  if (std::optional<std::string> root = os::env_var("TALVORO_ROOT")) return os::path_from_utf8(*root);
  return install_root_from(os::exe_path());
}

void resolve_install_root_at_start() {
  std::optional<std::string> root = os::env_var("TALVORO_ROOT");
  if (!root) return;
  const std::filesystem::path given = os::path_from_utf8(*root);
  if (given.is_absolute()) return;
  std::error_code ec;
  // An empty value names the current folder itself.
  const std::filesystem::path resolved =
      given.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(given, ec);
  // On an error the variable keeps its relative value.
  if (!ec) (void)os::set_env_var("TALVORO_ROOT", os::path_to_utf8(resolved));
}

std::filesystem::path install_root_from(const std::optional<std::filesystem::path>& exe) {
  const std::filesystem::path exe_dir = exe ? exe->parent_path() : std::filesystem::path();
  // These two files count only beside the program, and are looked for before the walk upwards.
  // Without a program path the folder is empty, so the probes are relative to the current folder.
  if (os::path_exists(exe_dir / "onnxruntime.dll")) return exe_dir;
  if (os::path_exists(exe_dir / "unins000.exe")) return exe_dir;
  std::filesystem::path dir = exe_dir;
  for (int i = 0; i < kFoldersSearched; ++i) {
    if (os::path_exists(dir / ".mcp_key")) return dir;
    if (os::path_exists(dir / "talvoro" / "__init__.py")) return dir;
    std::filesystem::path parent = dir.parent_path();
    // A drive root is its own parent and a bare relative name has an empty one; both end the walk
    // early.
    if (parent.empty() || parent == dir) break;
    dir = std::move(parent);
  }
  return exe_dir;
}

}  // namespace talvoro
