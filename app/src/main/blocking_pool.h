#pragma once
// The bounded pool that runs blocking tool work off the I/O threads. Threads start on demand up
// to the limit; beyond it jobs wait in line.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talvoro::mcp {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512);
  ~BlockingPool();  // finishes the queued jobs, then joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void worker();

  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace talvoro::mcp
