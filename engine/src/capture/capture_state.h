#pragma once
// The process's capture service over the real desktop (the stand-in one on Linux).

#include <memory>

#include "capture/shared_capture.h"

namespace talvoro::capture {

// True when the top-level window in front belongs to an application on the blocklist.
bool blocked_app_in_front();

// The one service of the process: the first call creates it, starts its "capture" thread (which
// runs for the life of the process) and waits up to 3 s for the first image.
std::shared_ptr<SharedCapture> capture_state();

}  // namespace talvoro::capture
