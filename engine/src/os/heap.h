#pragma once
// The process heap.

namespace talvoro::os {

// Hands the heap's free memory back to the system. Both keep freed memory for later allocations
// until asked: glibc on the development host (malloc_trim), and on Windows the low-fragmentation
// heaps' caches (HeapSetInformation with HeapOptimizeResources).
void return_free_heap_memory();

}  // namespace talvoro::os
