#pragma once
// The Task Scheduler's command-line tool, started by its full path in the Windows folder, never
// looked up on the search path: a schtasks.exe in a folder of PATH must not get the task.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvoro::shell {

// What a run of schtasks gave: its exit code (-1 when it could not be started or did not end in
// time) and its standard output (UTF-8, malformed bytes as U+FFFD; empty when it did not run).
struct SchtasksRun {
  std::int32_t exit_code = -1;
  std::string output;
};

// The Windows folder's System32\schtasks.exe.
std::filesystem::path schtasks_path();

// Runs schtasks with the arguments, without a console window, both streams captured.
SchtasksRun run_schtasks(const std::vector<std::string>& args);

// Runs schtasks with `arguments` as its command-line tail, verbatim, with administrator rights: a
// process that has them starts it directly and waits; any other asks through "runas" and waits at
// most 60 s (259 when it has not ended by then). -1 when it cannot be started, a refused or
// cancelled elevation prompt included.
std::int32_t run_schtasks_elevated(const std::string& arguments);
std::int32_t run_schtasks_elevated(const std::string& arguments, bool elevated);

// The one rule by which a plain "/Query /TN NAME" finds the administrator task: it ended with 0
// and printed the task's name. Windows prints it; Wine answers every query with 0 and nothing.
bool query_finds_admin_task(const SchtasksRun& query);

// "/Query /TN "Talvoro (admin)"" under that rule.
bool admin_task_exists();

}  // namespace talvoro::shell
