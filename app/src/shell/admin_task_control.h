#pragma once
// Creating, finding and deleting the administrator logon task "Talvoro (admin)" through schtasks,
// and the autostart state it shares with the Startup shortcut.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvoro::shell {

// Creates or replaces the task for this program file, with the logon trigger when `logon` is set.
// The definition goes through a file of the user's temporary folder that only this process can
// write until schtasks has read it; the file is gone afterwards, whatever happened.
Result<void> create_admin_task(bool logon);
Result<void> create_admin_task(bool logon, bool elevated);

// Deletes the task when it exists; asks for elevation only then.
Result<void> remove_admin_task();
Result<void> remove_admin_task(bool elevated);

// The task exists and starts this very program file (compared case-blind).
bool admin_task_installed();

// The task's definition, as "/Query /XML" prints it, holds a logon trigger.
bool admin_task_has_logon_trigger();

// The program starts at logon: through the task's logon trigger while the task exists, else
// through the Startup shortcut.
bool autostart_enabled();

// The program of a task definition as "/Query /XML" prints it: the text of its first Command
// element ("&amp;" read as "&", double quotes stripped from both ends); none without one.
std::optional<std::string> task_command_text(std::string_view definition);

// "talvoro-task-", 16 random hex digits and ".xml" in the folder.
std::filesystem::path task_file_path(const std::filesystem::path& folder);

}  // namespace talvoro::shell
