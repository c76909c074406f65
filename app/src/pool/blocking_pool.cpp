#include "pool/blocking_pool.h"

#include "os/thread.h"

namespace talvoro::mcp {

namespace {

os::Clock& real_clock() {
  static os::RealClock& clock = *new os::RealClock;
  return clock;
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive, os::Clock* clock,
                           const char* thread_name)
    : max_threads_(max_threads == 0 ? 1 : max_threads),
      thread_name_(thread_name),
      keep_alive_(keep_alive),
      clock_(clock ? *clock : real_clock()) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  while (!threads_.empty()) {
    auto node = threads_.extract(threads_.begin());
    lock.unlock();
    node.mapped().join();
    lock.lock();
  }
  join_finished(lock);
}

void BlockingPool::push(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  join_finished(lock);
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
    std::uint64_t id = next_id_++;
    threads_.emplace(id, std::thread([this, id] { worker(id); }));
  }
  wake_.notify_one();
}

std::size_t BlockingPool::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::join_finished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  done.swap(finished_);
  if (done.empty()) return;
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void BlockingPool::worker(std::uint64_t id) {
  os::set_current_thread_name(thread_name_);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool woken = clock_.wait_until(lock, wake_, clock_.now() + keep_alive_,
                                   [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) {
      if (!woken && !stopping_) {
        // Idle for the keep-alive time: end, and leave the join to whoever comes next.
        auto it = threads_.find(id);
        if (it != threads_.end()) {
          finished_.push_back(std::move(it->second));
          threads_.erase(it);
        }
      }
      return;  // stopping with nothing left, or idle too long
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds is released before the thread waits again
    jobs_done_.fetch_add(1, std::memory_order_relaxed);
    lock.lock();
  }
}

}  // namespace talvoro::mcp
