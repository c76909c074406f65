#pragma once
// Owners of the short-lived named threads of the voice model (loading, download, removal): each
// start reaps the threads that have ended, and a caller can wait for all of them.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvoro::voicemodel {

class WorkerThreads {
 public:
  // Starts `body` on a thread of that name (empty: unnamed); false when no thread can be started.
  bool start(std::string name, std::function<void()> body);
  // Waits until every thread started so far has ended. Never from one of them.
  void join_all();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace talvoro::voicemodel
