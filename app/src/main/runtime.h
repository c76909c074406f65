#pragma once
// The asynchronous runtime the server runs on: one I/O thread per logical processor and the
// bounded blocking pool for tool work.

#include <cstddef>
#include <thread>
#include <utility>  // Asio 1.74 uses std::exchange without including it
#include <vector>

#include <boost/asio.hpp>

#include "main/blocking_pool.h"

namespace talvoro::mcp {

class Runtime {
 public:
  explicit Runtime(std::size_t io_threads = 0);  // 0: one per logical processor
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  BlockingPool& pool() { return pool_; }

 private:
  BlockingPool pool_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace talvoro::mcp
