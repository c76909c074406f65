#pragma once
// Memory of another process: one page to pass common-controls messages through, with the
// process's pointer width. Every handle is owned and closed.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace talvoro::os {

class RemoteProcess {
 public:
  // Opens with query, VM operation, read and write access; null when that is refused.
  static std::unique_ptr<RemoteProcess> open(std::uint32_t process_id);
  virtual ~RemoteProcess() = default;

  // IsWow64Process says 32-bit; a failed query counts as 64-bit.
  virtual bool is_32bit() = 0;
  // A committed read-write region; 0 on failure.
  virtual std::uint64_t allocate(std::size_t bytes) = 0;
  virtual void release(std::uint64_t address) = 0;
  virtual bool write(std::uint64_t address, const void* data, std::size_t bytes) = 0;
  // The number of bytes read into `out` (fewer at an unreadable boundary, 0 on failure).
  virtual std::size_t read(std::uint64_t address, void* out, std::size_t bytes) = 0;
};

// A region of a remote process, released when the owner goes.
class RemotePage {
 public:
  RemotePage(RemoteProcess& process, std::size_t bytes)
      : process_(process), address_(process.allocate(bytes)) {}
  ~RemotePage() {
    if (address_) process_.release(address_);
  }
  RemotePage(const RemotePage&) = delete;
  RemotePage& operator=(const RemotePage&) = delete;
  std::uint64_t address() const { return address_; }
  explicit operator bool() const { return address_ != 0; }

 private:
  RemoteProcess& process_;
  std::uint64_t address_;
};

}  // namespace talvoro::os
