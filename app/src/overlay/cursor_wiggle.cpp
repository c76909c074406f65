#include "overlay/cursor_wiggle.h"

#include <mutex>

namespace talvoro::overlay {

namespace {

std::mutex slot_mutex;
std::thread slot;  // the wiggle slot: at most one thread

}  // namespace

void register_cursor_wiggle(std::thread wiggle) {
  stop_cursor_wiggle();
  std::lock_guard lock(slot_mutex);
  if (slot.joinable()) slot.join();  // a racing registration; wiggles last a fraction of a second
  slot = std::move(wiggle);
}

void stop_cursor_wiggle() {
  std::thread taken;
  {
    std::lock_guard lock(slot_mutex);
    taken = std::move(slot);
  }
  if (!taken.joinable()) return;
  // The wait happens outside the lock.
  if (taken.get_id() == std::this_thread::get_id())
    taken.detach();
  else
    taken.join();
}

}  // namespace talvoro::overlay
