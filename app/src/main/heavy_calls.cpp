/*
 * Shares a fixed number of slots among heavy calls. A call that finds a free slot becomes a pool
 * job; otherwise it waits in `line_`. A job that ends its call takes the next one itself, so
 * `running_` counts jobs and stays the same while a slot is passed on.
 */
#include "main/heavy_calls.h"

#include <algorithm>
#include <thread>

namespace talvoro::mcp {

std::size_t default_heavy_call_limit() {
  return std::max<std::size_t>(4, std::size_t{std::thread::hardware_concurrency()});
}

HeavyCalls::HeavyCalls(BlockingPool& pool, std::size_t limit)
    : pool_(pool), limit_(limit == 0 ? default_heavy_call_limit() : limit) {}

void HeavyCalls::submit(std::function<void()> run, std::function<void()> drop,
                        std::function<bool()> client_gone) {
  Call call{std::move(run), std::move(drop), std::move(client_gone)};
  {
    std::lock_guard lock(mutex_);
    if (running_ >= limit_) {
      line_.push_back(std::move(call));
      return;
    }
    ++running_;
  }
  pool_.submit([this, call = std::move(call)]() mutable { run_from(std::move(call)); });
}

void HeavyCalls::run_from(Call call) {
  for (;;) {
    if (call.client_gone && call.client_gone())
      call.drop();
    else
      call.run();
    call = Call{};  // what the call held goes before the next one starts
    std::lock_guard lock(mutex_);
    if (line_.empty()) {
      // Given up under the lock that saw the line empty; otherwise a call queued in between would
      // have no job to take it.
      --running_;
      return;
    }
    call = std::move(line_.front());
    line_.pop_front();
  }
}

std::size_t HeavyCalls::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t HeavyCalls::waiting() {
  std::lock_guard lock(mutex_);
  return line_.size();
}

}  // namespace talvoro::mcp
