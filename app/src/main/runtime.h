#pragma once
// The asynchronous runtime the server runs on: one event loop per logical processor, each on a
// thread of its own, and the bounded blocking pool for tool work with its line of heavy calls. A
// connection stays on one loop for its whole life, so its handlers run one after another on one
// thread: no strand, no wake-up of another thread between the steps of one request.

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <utility>  // Asio 1.74 uses std::exchange without including it
#include <vector>

#include <boost/asio.hpp>

#include "main/heavy_calls.h"
#include "pool/blocking_pool.h"

namespace talvoro::mcp {

class Runtime {
 public:
  // `io_threads` 0: one per logical processor; `heavy_calls` 0: the default limit of the line.
  explicit Runtime(std::size_t io_threads = 0, std::size_t heavy_calls = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The first loop: the listener, the timers of the server, signals.
  boost::asio::io_context& io() { return *loops_.front(); }
  // The loops in turn, for new connections.
  boost::asio::io_context& next_io();
  BlockingPool& pool() { return pool_; }
  HeavyCalls& heavy_calls() { return heavy_; }

  // Ends the I/O threads; what was still posted never runs. The pool runs on.
  void stop_io();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<WorkGuard> work_;
  // Outlives the pool, whose threads run the calls of its line; made before the pool, it only
  // keeps the pool's address until the first call.
  HeavyCalls heavy_;
  // Ends before the loops: its jobs hand their results to the loops' executors.
  BlockingPool pool_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace talvoro::mcp
