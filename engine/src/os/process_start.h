#pragma once
// Starting the program again with one more environment variable, and waiting for a process to end.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/files.h"
#include "os/windows.h"

namespace talvoro::os {

// CreateProcessW as create_process does, with this process's environment and `name` set to
// `value` in the child's (CREATE_UNICODE_ENVIRONMENT); the handles are closed at once.
FileResult<void> create_process_with_env(const std::filesystem::path& program,
                                         const std::string& command_line, std::string_view name,
                                         std::string_view value);

// OpenProcess(SYNCHRONIZE), WaitForSingleObject for at most `timeout`, CloseHandle. False when the
// process cannot be opened; how the wait ended is not told.
bool wait_for_process(ProcessId pid, std::chrono::milliseconds timeout);

// Whether a process of that id runs now, this one included (OpenProcess and a wait of no time; on
// the development host a real process of the host). A process that exists but may not be opened
// runs.
bool process_running(ProcessId pid);

}  // namespace talvoro::os
