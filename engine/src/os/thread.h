#pragma once
// Thread names, so that a debugger and a crash dump say which worker is which.

#include <string_view>
#include <thread>

namespace talvoro::os {

// Names the calling thread ("uia", "capture", …). Failure is ignored: a name is only a label.
void set_current_thread_name(std::string_view name);

// Keeps the handle of a thread that runs until the process ends, so that the thread has an owner
// and its handle is never lost.
void keep_thread(std::thread thread);

}  // namespace talvoro::os
