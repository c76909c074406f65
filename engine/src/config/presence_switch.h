#pragma once
// What the pause switch shares with the status pill: the emergency-stop flag and count, and the
// resume of a stopped agent, which the presence record installs once it runs.

#include <cstdint>
#include <functional>

namespace talvoro {

// Set by Ctrl+Esc, cleared when the user resumes. Read without a lock.
bool emergency_stopped();
void set_emergency_stop(bool stopped);

// How many emergency stops there were; the window tells the user about a new one.
std::uint32_t emergency_stop_count();
void count_emergency_stop();

// The live presence record's resume after a stop, installed once when the record is created
// with the pill running.
void set_stop_resumer(std::function<void()> resume);
// Runs the installed resume; nothing when none is installed.
void resume_stopped_agent();

}  // namespace talvoro
