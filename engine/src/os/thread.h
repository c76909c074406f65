#pragma once
// Thread names, so that a debugger and a crash dump say which worker is which.

#include <string_view>

namespace talvoro::os {

// Names the calling thread ("uia", "capture", …). Failure is ignored: a name is only a label.
void set_current_thread_name(std::string_view name);

}  // namespace talvoro::os
