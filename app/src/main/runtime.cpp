#include "main/runtime.h"

#include <algorithm>

#include "base/buffer_pool.h"
#include "os/thread.h"

namespace talvoro::mcp {

Runtime::Runtime(std::size_t io_threads, std::size_t heavy_calls) : heavy_(pool_, heavy_calls) {
  // As many picture buffers kept as the heavy calls let in at once can use.
  picture_buffers().set_most_kept(kPictureBuffersPerCall * heavy_.limit());
  if (io_threads == 0) io_threads = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < io_threads; ++i) {
    // One thread runs each loop; other threads (the pool's) still post to it.
    loops_.push_back(std::make_unique<boost::asio::io_context>(1));
    work_.push_back(boost::asio::make_work_guard(*loops_.back()));
    // A loop opens its descriptors (epoll, event) when it first needs them; made now, while there
    // are descriptors, so that a shortage later fails one accept rather than a loop.
    boost::asio::steady_timer opens_the_reactor(*loops_.back());
  }
  for (auto& loop : loops_)
    threads_.emplace_back([&io = *loop] {
      os::set_current_thread_name("mcp-io");
      io.run();
    });
}

Runtime::~Runtime() {
  stop_io();
}

boost::asio::io_context& Runtime::next_io() {
  return *loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
}

void Runtime::stop_io() {
  for (auto& w : work_) w.reset();
  for (auto& loop : loops_) loop->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

}  // namespace talvoro::mcp
