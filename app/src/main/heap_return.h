#pragma once
// When the server hands the heap's free memory back to the system. The allocator keeps what was
// freed for later allocations, and after the pictures of a burst of calls that is hundreds of MiB:
// it goes back once the work has paused for a moment, and now and then while work goes on without
// a pause, since freed pieces between pieces in use are kept as well.

#include <chrono>
#include <cstdint>

#include "os/clock.h"

namespace talvoro::mcp {

inline constexpr std::chrono::milliseconds kHeapReturnQuiet{1000};
inline constexpr std::chrono::seconds kHeapReturnBusyPeriod{10};

class HeapReturn {
 public:
  // `work` is a count that grows with the work done (the blocking pool's finished jobs); true when
  // the heap is to go back now. Asked by the server's sweep.
  bool due(std::uint64_t work, os::SteadyTime now);
  // The return itself runs as one more job: not work to return for.
  void returning() { ++seen_; }

 private:
  std::uint64_t seen_ = 0;
  bool pending_ = false;
  os::SteadyTime changed_{};     // the latest work seen
  os::SteadyTime busy_since_{};  // the first work seen after the last return
};

}  // namespace talvoro::mcp
