#include "os/timer_resolution.h"

#include <windows.h>

#include <mmsystem.h>

namespace talvoro::os {

FineTimerResolution::FineTimerResolution() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimerResolution::~FineTimerResolution() {
  if (raised_) timeEndPeriod(1);
}

}  // namespace talvoro::os
