#pragma once
// The process heap.

namespace talvoro::os {

// Hands the heap's free memory back to the system. On the development host glibc keeps freed
// memory for later allocations until asked (malloc_trim); the Windows heap decommits it by itself,
// so there this does nothing.
void return_free_heap_memory();

}  // namespace talvoro::os
