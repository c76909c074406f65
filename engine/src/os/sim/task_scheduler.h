#pragma once
// The stand-in Task Scheduler and its schtasks.exe. Registered tasks are files under the stand-in
// Windows folder (System32\Tasks, one file per task holding its definition as text), so that every
// process of one stand-in root sees them. The stand-in schtasks answers /Create /XML, /Query (the
// table, or with /XML the definition), /Run and /Delete with Windows' own lines and exit codes.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/shell.h"

namespace talvoro::os::sim {

// Writes the stand-in schtasks.exe to `file` (a stand-in program that runs the scheduler).
void install_task_scheduler(const std::filesystem::path& file);

std::filesystem::path tasks_folder();

// One run of schtasks with its arguments (the program's name not among them). Creating or deleting
// a task that runs at the highest level needs `elevated`, as on Windows.
CapturedRun run_task_scheduler(const std::vector<std::string>& args, bool elevated);

// Called with the arguments at the start of every run, while schtasks "runs" (a test acts then).
void set_task_scheduler_hook(std::function<void(const std::vector<std::string>&)> hook);

}  // namespace talvoro::os::sim
