#pragma once
// A loopback HTTP server standing in for the model hub: it serves files with "Range" and, for
// the requests a test plans, breaks off, ignores the range, stalls, redirects or fails.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvoro::testing {

class ModelHub {
 public:
  enum class Kind : std::uint8_t {
    Serve,        // the file, honouring "Range"; `before_rest` runs after `split` bytes
    Cut,          // the head of a full answer, then `split` bytes, then the connection closes
    IgnoreRange,  // 200 and the whole file
    Status,       // `status` with a short body
    Stall,        // the head, `split` bytes, then nothing until the client gives up
    Redirect,     // 302 to `location`
    Trickle,      // the head, `split` bytes, then `step` bytes every `every` until the end
  };
  struct Answer {
    Kind kind = Kind::Serve;
    std::size_t split = 0;
    int status = 0;
    std::string location;
    std::function<void()> before_rest;
    std::function<void()> before_head;  // runs before anything is sent
    std::size_t step = 1;
    std::chrono::milliseconds every{0};
  };
  struct Request {
    std::string path;
    std::string range;
    std::string user_agent;
  };

  ModelHub();
  ~ModelHub();
  ModelHub(const ModelHub&) = delete;
  ModelHub& operator=(const ModelHub&) = delete;

  std::string base() const;  // "http://127.0.0.1:PORT"
  void serve(const std::string& path, std::string bytes);
  // The next request for `path` gets this answer (after the answers planned before it).
  void plan(const std::string& path, Answer answer);
  std::vector<Request> requests();

 private:
  void run();
  void answer(void* socket);

  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::deque<Answer>> plans_;
  std::vector<Request> requests_;
  struct Net;
  Net* net_;
  std::uint16_t port_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talvoro::testing
