#include "os/heap.h"

namespace talvoro::os {

void return_free_heap_memory() {}

}  // namespace talvoro::os
