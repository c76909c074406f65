#pragma once
// The live tests' one wait: the threads under test run on the real clock.

#include <chrono>
#include <functional>
#include <thread>

namespace talvoro::live {

// Polls until `ready` holds (true) or the limit has passed (false).
inline bool wait_until(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace talvoro::live
