#pragma once
// A scene's stand-in Windows installation: its "shell" key names programs with their App Paths
// entries and Start-menu shortcuts, and the programs that open file types, so that `open` finds
// them by name as on Windows.
//
//   "shell": {
//     "programs": [{"file": "Windows\\System32\\notepad.exe", "app_path": true,
//                   "shortcut": "Notepad", and SimProgram's keys: "title", "class", "rect",
//                   "opens_window", "takes_foreground", "fronts_running_copy", "elements"}],
//     "opens": {".txt": "Windows\\System32\\notepad.exe", "https": …, "Folder": …}
//   }
// Files are named relative to the installation's root.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace talvoro::os::sim {

// Writes the installation into the process's own stand-in Windows when TALVORO_SIM_ROOT names
// one, else under the system's temporary folder, in a folder named after the shell's own text (so
// that every process with the same scene shares one and finds it ready); makes it the stand-in
// shell's root, and points ProgramData at it unless that is set. Gives the root.
Result<std::filesystem::path> install_scene_shell(const nlohmann::json& shell, std::string_view origin);

}  // namespace talvoro::os::sim
