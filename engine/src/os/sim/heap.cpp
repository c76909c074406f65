#include "os/heap.h"

#include <malloc.h>

namespace talvoro::os {

void return_free_heap_memory() {
  malloc_trim(0);
}

void share_heap_arenas() {
  mallopt(M_ARENA_MAX, 4);
}

}  // namespace talvoro::os
