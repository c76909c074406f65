#include "os/clock.h"

#include <atomic>
#include <thread>

#include "os/precise_sleep.h"
#include "os/thread_clock.h"

namespace talvoro::os {

namespace {
std::atomic<Clock*> installed{nullptr};
thread_local bool real_only = false;
}  // namespace

Clock& real_clock() {
  static RealClock& instance = *new RealClock;
  return instance;
}

void use_real_clock_on_this_thread() {
  real_only = true;
}

Clock& clock() {
  if (real_only) return real_clock();
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : real_clock();
}

void RealClock::sleep_for(std::chrono::nanoseconds d) {
  sleep_precisely(d);
}

bool RealClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           SteadyTime deadline, const std::function<bool()>& ready) {
  return cv.wait_until(lock, deadline, ready);
}

ManualClock::ManualClock(WallTime wall_start) : steady_start_(SteadyTime{}), wall_start_(wall_start) {}

SteadyTime ManualClock::now() const {
  std::lock_guard guard(mutex_);
  return steady_start_ + elapsed_;
}

WallTime ManualClock::wall_now() const {
  std::lock_guard guard(mutex_);
  return wall_start_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  std::lock_guard guard(mutex_);
  elapsed_ += d;
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             SteadyTime deadline, const std::function<bool()>& ready) {
  if (ready()) return true;
  // Give other threads a moment of real time to make the condition true before time jumps.
  cv.wait_for(lock, std::chrono::milliseconds(1), ready);
  if (ready()) return true;
  SteadyTime t = now();
  if (deadline > t) advance(deadline - t);
  return ready();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(installed.exchange(&clock, std::memory_order_acq_rel)) {}
ScopedClock::~ScopedClock() {
  installed.store(previous_, std::memory_order_release);
}

}  // namespace talvoro::os
