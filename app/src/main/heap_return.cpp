/*
 * Asks for a return after one quiet second, or after ten seconds in which new work kept arriving.
 */
#include "main/heap_return.h"

namespace talvoro::mcp {

bool HeapReturn::due(std::uint64_t work, os::SteadyTime now) {
  if (work > seen_) {
    seen_ = work;
    if (!pending_) busy_since_ = now;
    pending_ = true;
    changed_ = now;
  }
  if (!pending_) return false;
  if (now - changed_ < kHeapReturnQuiet && now - busy_since_ < kHeapReturnBusyPeriod) return false;
  pending_ = false;
  return true;
}

}  // namespace talvoro::mcp
