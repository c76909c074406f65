#include "os/heap.h"

#include <malloc.h>

namespace talvoro::os {

void return_free_heap_memory() {
  malloc_trim(0);
}

void return_large_blocks_when_freed() {
  // A bound set here stays: glibc no longer moves it, nor the top-of-heap trim bound with it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace talvoro::os
