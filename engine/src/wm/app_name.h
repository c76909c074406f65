#pragma once
// Which application owns a window: the exe name of its process, or for a Store application frame
// the exe name of the application hosted in it. Both come from process-wide caches, since every
// scan and the capture loop ask for many windows.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/clock.h"
#include "os/windows.h"

namespace talvoro::wm {

// Entries of both caches are read again once they are 10 s old: the system reuses process ids and
// window handles, and a blocked program that got a reused id must not keep an unblocked name.
inline constexpr std::chrono::seconds kAppNameMaxAge{10};

// Process id to exe name. The whole map is emptied when it holds more than 512 entries as a new one
// comes in. Empty names are cached too.
class ExeNameCache {
 public:
  static constexpr std::size_t kLimit = 512;
  std::string name(os::ProcessId pid);
  std::size_t size() const;

 private:
  struct Entry {
    std::string name;
    os::SteadyTime read_at;
  };
  mutable std::mutex mutex_;
  std::unordered_map<os::ProcessId, Entry> names_;
};

// Store application frame to the hosted application's exe name; only non-empty names, emptied
// whole beyond 256 entries.
class HostedAppCache {
 public:
  static constexpr std::size_t kLimit = 256;
  std::optional<std::string> find(os::WindowHandle frame) const;
  void insert(os::WindowHandle frame, std::string name);

 private:
  struct Entry {
    std::string name;
    os::SteadyTime read_at;
  };
  mutable std::mutex mutex_;
  std::unordered_map<os::WindowHandle, Entry> names_;
};

ExeNameCache& exe_name_cache();
HostedAppCache& hosted_app_cache();

// The exe file name of a process, in the letter case of its image path; empty when unknown.
// Reads the system, without any cache.
std::string read_process_exe_name(os::ProcessId pid);
std::string process_exe_name(os::ProcessId pid);

// The child-window search of a Store application frame: stops at the first child of another
// process and records that process.
struct ForeignChildSearch {
  os::ProcessId frame_pid = 0;
  os::ProcessId found_pid = 0;
};
bool find_foreign_child(os::WindowHandle child, ForeignChildSearch& search);

std::string window_app_name(os::WindowHandle w, ExeNameCache& exe_names, HostedAppCache& hosted);
inline std::string window_app_name(os::WindowHandle w) {
  return window_app_name(w, exe_name_cache(), hosted_app_cache());
}

}  // namespace talvoro::wm
