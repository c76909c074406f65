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
  // A timer of this call's own: a thread-local one, closed by its destructor at thread exit, crashed
  // short-lived threads of the Windows build. Systems before Windows 10 1803 refuse the flag; a
  // plain sleep serves there.
  win32::UniqueHandle timer(CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS));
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
