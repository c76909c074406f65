#pragma once
// The start-up of the window application ("app"), on the main thread, in its fixed order: data
// folder, log, start line, the wait for a predecessor, DPI awareness, the hand-over to an elevated
// copy, single instance, engine, access key, pill, voice, port, the server thread and the UI loop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// "talvoro.exe 0.1.0 app --hidden (administrator: false)": the arguments after the program path.
std::string app_start_line(const std::vector<std::string>& args, bool elevated);

// Decimal digits with one optional leading "+", at most 4,294,967,295; none otherwise.
std::optional<std::uint32_t> parse_wait_pid(std::string_view text);

// TALVORO_WAIT_PID: when it parses, it is removed from the environment and the process it names
// is waited for, at most 15 s. A value that does not parse stays and nothing is waited for.
void wait_for_predecessor();

// The hand-over to an elevated copy through the administrator logon task, skipped with
// --via-task, when elevated, while a copy runs and without the task. True when the task ran and
// an elevated copy took the single-instance mutex within 20 s (signalled to show its window or its
// panel unless only --hidden was given): this process then ends. When the task ran and no copy
// came, a log line says so and this process starts without administrator rights.
bool hand_over_to_elevated_copy(bool hidden, bool panel, bool via_task, bool elevated);

// The whole start-up; returns the exit code once the UI loop has ended.
int run_window_app(const std::vector<std::string>& all_args);

}  // namespace talvoro
