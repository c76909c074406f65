#include "config/presence_switch.h"

#include <atomic>
#include <mutex>

#include "config/setting_values.h"
#include "config/switches.h"

namespace talvoro {

namespace {

std::atomic<bool> emergency_stop_flag{false};

struct PresenceHolder {
  std::mutex mutex;
  std::function<bool()> starter;
  bool started = false;
  std::atomic<bool> running{false};
};

PresenceHolder& holder() {
  static PresenceHolder& h = *new PresenceHolder;
  return h;
}

}  // namespace

bool emergency_stopped() {
  return emergency_stop_flag.load();
}

void set_emergency_stop(bool stopped) {
  emergency_stop_flag.store(stopped);
}

void set_presence_starter(std::function<bool()> starter) {
  std::lock_guard lock(holder().mutex);
  holder().starter = std::move(starter);
}

void start_presence_thread() {
  PresenceHolder& h = holder();
  std::lock_guard lock(h.mutex);
  if (h.started) return;
  h.started = true;
  if (!setting_bool(load_settings(), "indicator")) return;
  if (h.starter) h.running.store(h.starter());
}

bool presence_running() {
  return holder().running.load();
}

void resume_after_stop() {
  emergency_stop_flag.store(false);
  set_pause_flag(false);
}

}  // namespace talvoro
