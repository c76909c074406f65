#pragma once
// What the settings switches need of the status pill: the emergency-stop flag, the run-once start
// of the pill and the resume after a stop. The pill itself installs its thread start.

#include <functional>

namespace talvoro {

bool emergency_stopped();
void set_emergency_stop(bool stopped);

// The pill's thread start, installed once by the pill before the first start_presence_thread;
// it returns whether the pill runs.
void set_presence_starter(std::function<bool()> starter);

// First use: unless the `indicator` setting is false, runs the installed starter and records
// whether the pill runs. Later uses do nothing.
void start_presence_thread();

// True when start_presence_thread has started the pill.
bool presence_running();

// Clears the emergency-stop flag and the pause flag.
void resume_after_stop();

}  // namespace talvoro
