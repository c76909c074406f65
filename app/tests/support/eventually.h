#pragma once

#include <chrono>
#include <thread>

namespace talvoro::testing {

// Polls, in real time, until `done` holds or `limit` passes; whether it came to hold.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace talvoro::testing
