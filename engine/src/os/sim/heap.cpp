#include "os/heap.h"

#include <malloc.h>

namespace talvoro::os {

void return_free_heap_memory() {
  malloc_trim(0);
}

}  // namespace talvoro::os
