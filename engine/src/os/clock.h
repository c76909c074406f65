#pragma once
// The clock every wait and pace goes through, so that tests run seconds of waiting in microseconds.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace talvoro::os {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime now() const = 0;
  virtual WallTime wall_now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
  // Waits on `cv` (with `lock` held) until `ready` holds or `deadline` passes; returns ready().
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                          const std::function<bool()>& ready) = 0;
};

// The process clock: the real one unless a test has installed another with ScopedClock.
Clock& clock();
// The real clock whatever a test installed, for a process service that outlives the test.
Clock& real_clock();

class RealClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                  const std::function<bool()>& ready) override;
};

// Virtual time for tests: sleeping advances the clock at once, and a wait that is not ready
// jumps to its deadline. Safe to share between threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wall_start = WallTime{std::chrono::hours(24 * 365 * 50)});
  SteadyTime now() const override;
  WallTime wall_now() const override;
  void sleep_for(std::chrono::nanoseconds d) override { advance(d); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                  const std::function<bool()>& ready) override;
  void advance(std::chrono::nanoseconds d);

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds elapsed_{0};
  SteadyTime steady_start_;
  WallTime wall_start_;
};

class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace talvoro::os
