#include <windows.h>

#include "os/process_memory.h"

namespace talvoro::os {

namespace {

class Win32RemoteProcess final : public RemoteProcess {
 public:
  explicit Win32RemoteProcess(HANDLE h) : h_(h) {}
  ~Win32RemoteProcess() override { CloseHandle(h_); }

  bool is_32bit() override {
    BOOL wow64 = FALSE;
    return IsWow64Process(h_, &wow64) && wow64;
  }

  std::uint64_t allocate(std::size_t bytes) override {
    void* p = VirtualAllocEx(h_, nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return reinterpret_cast<std::uintptr_t>(p);
  }

  void release(std::uint64_t address) override {
    VirtualFreeEx(h_, reinterpret_cast<void*>(std::uintptr_t(address)), 0, MEM_RELEASE);
  }

  bool write(std::uint64_t address, const void* data, std::size_t bytes) override {
    SIZE_T done = 0;
    return WriteProcessMemory(h_, reinterpret_cast<void*>(std::uintptr_t(address)), data, bytes, &done) &&
           done == bytes;
  }

  std::size_t read(std::uint64_t address, void* out, std::size_t bytes) override {
    SIZE_T done = 0;
    // A read that stops at an unreadable page fails but reports what it copied.
    ReadProcessMemory(h_, reinterpret_cast<const void*>(std::uintptr_t(address)), out, bytes, &done);
    return done;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<RemoteProcess> RemoteProcess::open(std::uint32_t process_id) {
  HANDLE h =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                  FALSE, process_id);
  if (!h) return nullptr;
  return std::make_unique<Win32RemoteProcess>(h);
}

}  // namespace talvoro::os
