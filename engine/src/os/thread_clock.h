#pragma once
// The clock of a thread that lives as long as the process.

namespace talvoro::os {

// For the rest of the calling thread's life clock() is the real clock on it: a thread that lives
// as long as the process paces itself in real time, and never moves the clock a test installed
// for its own threads.
void use_real_clock_on_this_thread();

}  // namespace talvoro::os
