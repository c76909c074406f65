#include "voicemodel/worker_threads.h"

#include <atomic>
#include <system_error>

#include "os/thread.h"

namespace talvoro::voicemodel {

bool WorkerThreads::start(std::string name, std::function<void()> body) {
  std::vector<Worker> ended;
  std::lock_guard lock(mutex_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      ended.push_back(std::move(*it));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  for (Worker& w : ended) w.thread.join();  // they have ended: no wait
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([name = std::move(name), body = std::move(body), done] {
      if (!name.empty()) os::set_current_thread_name(name);
      body();
      done->store(true);
    });
    workers_.push_back({std::move(thread), done});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WorkerThreads::join_all() {
  std::vector<Worker> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(workers_);
  }
  for (Worker& w : taken) w.thread.join();
}

}  // namespace talvoro::voicemodel
