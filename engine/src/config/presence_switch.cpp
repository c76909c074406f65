/*
 * Holds the emergency-stop state in atomics and one replaceable resume callback behind a mutex, so
 * its callers need no link to whoever installed the callback.
 */
#include "config/presence_switch.h"

#include <atomic>
#include <mutex>

namespace talvoro {

namespace {

std::atomic<bool> emergency_stop_flag{false};
std::atomic<std::uint32_t> emergency_stops{0};

struct Resumer {
  std::mutex mutex;
  std::function<void()> resume;
};

Resumer& resumer() {
  // Never destroyed, so a thread still running during exit finds a live mutex.
  static Resumer& r = *new Resumer;
  return r;
}

}  // namespace

bool emergency_stopped() {
  return emergency_stop_flag.load();
}

void set_emergency_stop(bool stopped) {
  emergency_stop_flag.store(stopped);
}

std::uint32_t emergency_stop_count() {
  return emergency_stops.load();
}

void count_emergency_stop() {
  emergency_stops.fetch_add(1);
}

void set_stop_resumer(std::function<void()> resume) {
  std::lock_guard lock(resumer().mutex);
  resumer().resume = std::move(resume);
}

void resume_stopped_agent() {
  std::function<void()> resume;
  {
    std::lock_guard lock(resumer().mutex);
    // Copied under the lock and called outside it, so the callback may itself install another
    // without a deadlock.
    resume = resumer().resume;
  }
  if (resume) resume();
}

}  // namespace talvoro
