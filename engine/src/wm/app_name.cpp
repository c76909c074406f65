#include "wm/app_name.h"

#include "base/utf.h"
#include "base/windows_names.h"
#include "os/files.h"
#include "wm/window_info.h"

namespace talvoro::wm {

namespace {
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool young(os::SteadyTime read_at, os::SteadyTime now) {
  return now - read_at < kAppNameMaxAge;
}

}  // namespace

std::string ExeNameCache::name(os::ProcessId pid) {
  {
    std::lock_guard lock(mutex_);
    auto it = names_.find(pid);
    if (it != names_.end() && young(it->second.read_at, os::clock().now())) return it->second.name;
  }
  // Without the lock: two threads may both read the system, and the later insert wins.
  std::string name = read_process_exe_name(pid);
  os::SteadyTime now = os::clock().now();
  std::lock_guard lock(mutex_);
  if (names_.size() > kLimit && !names_.contains(pid)) names_.clear();
  names_[pid] = Entry{name, now};
  return name;
}

std::size_t ExeNameCache::size() const {
  std::lock_guard lock(mutex_);
  return names_.size();
}

std::optional<std::string> HostedAppCache::find(os::WindowHandle frame) const {
  std::lock_guard lock(mutex_);
  auto it = names_.find(frame);
  if (it != names_.end() && young(it->second.read_at, os::clock().now())) return it->second.name;
  return std::nullopt;
}

void HostedAppCache::insert(os::WindowHandle frame, std::string name) {
  os::SteadyTime now = os::clock().now();
  std::lock_guard lock(mutex_);
  if (names_.size() > kLimit && !names_.contains(frame)) names_.clear();
  names_[frame] = Entry{std::move(name), now};
}

ExeNameCache& exe_name_cache() {
  static ExeNameCache& cache = *new ExeNameCache;
  return cache;
}

HostedAppCache& hosted_app_cache() {
  static HostedAppCache& cache = *new HostedAppCache;
  return cache;
}

std::string read_process_exe_name(os::ProcessId pid) {
  auto path = os::process_image_path(pid, kImagePathUnits);
  if (!path) return {};
  std::string text = utf16_to_utf8(*path);
  // A program started by its short (8.3) path may report that path: its long name is the one the
  // blocklist and the application's keys know.
  if (text.find('~') != std::string::npos) text = os::path_to_utf8(os::long_path(os::path_from_utf8(text)));
  return windows_file_name(text);
}

std::string process_exe_name(os::ProcessId pid) {
  return exe_name_cache().name(pid);
}

bool find_foreign_child(os::WindowHandle child, ForeignChildSearch& search) {
  os::ProcessId pid = os::window_thread_process_id(child).process_id;
  if (pid != 0 && pid != search.frame_pid) {
    search.found_pid = pid;
    return false;
  }
  return true;
}

std::string window_app_name(os::WindowHandle w, ExeNameCache& exe_names, HostedAppCache& hosted) {
  os::ProcessId pid = os::window_thread_process_id(w).process_id;
  std::string name = exe_names.name(pid);
  if (!equals_ascii_nocase(name, "applicationframehost.exe")) return name;

  if (auto cached = hosted.find(w)) return *cached;
  ForeignChildSearch search{pid, 0};
  for (os::WindowHandle child : os::enum_child_windows(w)) {
    if (!find_foreign_child(child, search)) break;
  }
  // Not cached while the hosted application has no window yet: the next call looks again.
  if (search.found_pid == 0) return name;
  std::string hosted_name = exe_names.name(search.found_pid);
  if (hosted_name.empty()) return name;
  hosted.insert(w, hosted_name);
  return hosted_name;
}

}  // namespace talvoro::wm
