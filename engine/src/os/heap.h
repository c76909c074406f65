#pragma once
// The process heap.

namespace talvoro::os {

// Hands the heap's free memory back to the system. Both keep freed memory for later allocations
// until asked: glibc on the development host (malloc_trim), and on Windows the low-fragmentation
// heaps' caches (HeapSetInformation with HeapOptimizeResources).
void return_free_heap_memory();

// Threads share a few heap arenas instead of one each: glibc keeps the free top of a thread's own
// arena from return_free_heap_memory, up to twice its largest block, and a burst of picture-heavy
// calls on dozens of threads then kept hundreds of MiB. Its adaptive bounds stay as they are.
// Called once, at the start of the process; the Windows heap needs nothing.
void share_heap_arenas();

}  // namespace talvoro::os
