#include <mutex>
#include <vector>

#include "os/thread.h"

namespace talvoro::os {

void keep_thread(std::thread thread) {
  static std::mutex& mutex = *new std::mutex;
  static std::vector<std::thread>& kept = *new std::vector<std::thread>;
  std::lock_guard lock(mutex);
  kept.push_back(std::move(thread));
}

}  // namespace talvoro::os
