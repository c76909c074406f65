#include "os/heap.h"

#include <windows.h>

namespace talvoro::os {

namespace {

// Windows 8.1's heap information class and its argument; mingw-w64's headers predate them.
constexpr int kHeapOptimizeResources = 3;
struct HeapOptimizeResourcesInformation {
  DWORD version;
  DWORD flags;
};
constexpr DWORD kHeapOptimizeResourcesVersion = 1;

}  // namespace

void share_heap_arenas() {}

void return_free_heap_memory() {
  // Without a heap handle every heap of the process, the C runtime's too: the low-fragmentation
  // heaps' caches are emptied and their free memory decommitted where it can be. Older systems
  // refuse the class, and keep their memory.
  HeapOptimizeResourcesInformation info{kHeapOptimizeResourcesVersion, 0};
  HeapSetInformation(nullptr, static_cast<HEAP_INFORMATION_CLASS>(kHeapOptimizeResources), &info,
                     sizeof info);
}

}  // namespace talvoro::os
