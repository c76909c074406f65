#pragma once
// The process heap.

namespace talvoro::os {

// Hands the heap's free memory back to the system. Both keep freed memory for later allocations
// until asked: glibc on the development host (malloc_trim), and on Windows the low-fragmentation
// heaps' caches (HeapSetInformation with HeapOptimizeResources).
void return_free_heap_memory();

// Blocks of a MiB or more (frames, pictures and their encodings) go straight back to the system
// when freed, rather than staying with the heap for later allocations: a burst of screenshots
// would otherwise leave hundreds of MiB with the threads that took them. Called once, at the
// start of the process. glibc raises its own bound after each large block freed, up to 32 MiB;
// the Windows heap gives such blocks back by itself.
void return_large_blocks_when_freed();

}  // namespace talvoro::os
