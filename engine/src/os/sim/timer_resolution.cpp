#include "os/timer_resolution.h"

namespace talvoro::os {

// The stand-in desktop's waits are the development host's, which need no raised resolution.
FineTimerResolution::FineTimerResolution() = default;
FineTimerResolution::~FineTimerResolution() = default;

}  // namespace talvoro::os
