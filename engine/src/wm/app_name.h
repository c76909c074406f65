#pragma once
// Which application owns a window: the exe name of its process, or for a Store application frame
// the exe name of the application hosted in it. Both come from process-wide caches, since every
// scan and the capture loop ask for many windows.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/windows.h"

namespace talvoro::wm {

// Process id to exe name. Entries are never refreshed; the whole map is emptied when it holds more
// than 512 entries as a new one comes in. Empty names are cached too.
class ExeNameCache {
 public:
  static constexpr std::size_t kLimit = 512;
  std::string name(os::ProcessId pid);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<os::ProcessId, std::string> names_;
};

// Store application frame to the hosted application's exe name; only non-empty names, emptied
// whole beyond 256 entries.
class HostedAppCache {
 public:
  static constexpr std::size_t kLimit = 256;
  std::optional<std::string> find(os::WindowHandle frame) const;
  void insert(os::WindowHandle frame, std::string name);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<os::WindowHandle, std::string> names_;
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
