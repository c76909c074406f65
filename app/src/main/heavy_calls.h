#pragma once
// The line of picture-heavy tool calls (screenshots, text reading, answer pictures, the pixel pass
// on request). While one runs it holds a frame, its copies and planes and the encoded picture,
// 8-10 MiB, on its own pool thread: so only so many run at once and the rest wait in line, in the
// order they came. A waiting call whose client has gone is dropped when its turn comes, unrun.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "pool/blocking_pool.h"

namespace talvoro::mcp {

// One per logical processor, at least 4: the calls are CPU-bound, so more at once only add their
// memory and keep the I/O threads from a processor, without ending the burst sooner.
std::size_t default_heavy_call_limit();

// The large buffers one heavy call takes from the pool of picture buffers: the frame's copy and
// the picture made from it.
inline constexpr std::size_t kPictureBuffersPerCall = 2;

class HeavyCalls {
 public:
  // `limit` 0: the default.
  explicit HeavyCalls(BlockingPool& pool, std::size_t limit = 0);
  HeavyCalls(const HeavyCalls&) = delete;
  HeavyCalls& operator=(const HeavyCalls&) = delete;

  // `run` runs the call on the pool once fewer than the limit run. `client_gone` is asked when its
  // turn comes: true drops it, and `drop` runs instead. Neither may throw.
  void submit(std::function<void()> run, std::function<void()> drop, std::function<bool()> client_gone);

  std::size_t limit() const { return limit_; }
  std::size_t running();
  std::size_t waiting();

 private:
  struct Call {
    std::function<void()> run;
    std::function<void()> drop;
    std::function<bool()> client_gone;
  };
  // On a pool thread: this call, then the ones in line while there are any.
  void run_from(Call call);

  BlockingPool& pool_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::deque<Call> line_;
  std::size_t running_ = 0;
};

}  // namespace talvoro::mcp
