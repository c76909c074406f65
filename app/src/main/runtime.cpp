#include "main/runtime.h"

#include "os/thread.h"

namespace talvoro::mcp {

Runtime::Runtime(std::size_t io_threads) : work_(boost::asio::make_work_guard(io_)) {
  if (io_threads == 0) io_threads = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < io_threads; ++i)
    threads_.emplace_back([this] {
      os::set_current_thread_name("mcp-io");
      io_.run();
    });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace talvoro::mcp
