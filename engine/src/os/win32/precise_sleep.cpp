#include "os/precise_sleep.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "os/win32/unique_handle.h"

namespace talvoro::os {

namespace {

constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

}  // namespace

void sleep_precisely(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  // One timer per thread; systems before Windows 10 1803 refuse the flag, and then a plain sleep
  // serves.
  thread_local win32::UniqueHandle timer(
      CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS));
  if (timer) {
    LARGE_INTEGER due;
    due.QuadPart = -std::max<long long>(1, d.count() / 100);  // relative, in 100 ns units
    if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer.get(), INFINITE) == WAIT_OBJECT_0)
      return;
  }
  std::this_thread::sleep_for(d);
}

}  // namespace talvoro::os
