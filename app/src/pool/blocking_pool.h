#pragma once
// The bounded pool that runs blocking tool work off the I/O threads. Threads start on demand up
// to the limit; beyond it jobs wait in line. A thread left without work for the keep-alive time
// ends, so that a burst of blocking calls does not keep its threads for the rest of the process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "os/clock.h"

namespace talvoro::mcp {

class BlockingPool {
 public:
  // `clock` paces the keep-alive; the real clock when none is given, so that a test's manual
  // clock does not run idle threads out. `thread_name` names the pool's threads.
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10),
                        os::Clock* clock = nullptr, const char* thread_name = "mcp-blocking");
  ~BlockingPool();  // finishes the queued jobs, then joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Takes any callable, move-only ones included.
  template <typename F>
  void submit(F&& job) {
    using Job = std::decay_t<F>;
    if constexpr (std::is_copy_constructible_v<Job>) {
      push(std::function<void()>(std::forward<F>(job)));
    } else {
      auto held = std::make_shared<Job>(std::forward<F>(job));
      push([held] { (*held)(); });
    }
  }

  std::size_t thread_count();  // threads that have not ended
  // Jobs finished since the pool was made: a figure of the work it has done.
  std::uint64_t jobs_done() const { return jobs_done_.load(std::memory_order_relaxed); }

 private:
  void push(std::function<void()> job);
  void worker(std::uint64_t id);
  void join_finished(std::unique_lock<std::mutex>& lock);

  std::size_t max_threads_;
  const char* thread_name_;
  std::chrono::milliseconds keep_alive_;
  os::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::uint64_t, std::thread> threads_;
  std::vector<std::thread> finished_;  // ended threads, joined by the next submit or the destructor
  std::uint64_t next_id_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::atomic<std::uint64_t> jobs_done_{0};
};

}  // namespace talvoro::mcp
