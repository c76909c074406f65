#include "os/sim/system.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "os/dpi.h"
#include "os/elevation.h"

namespace talvoro::os {

namespace {

struct SystemState {
  std::mutex mutex;
  std::optional<std::optional<std::filesystem::path>> exe;
  std::optional<TimeZoneInformation> time_zone;
  std::optional<std::uint32_t> elevation = 0;
  std::map<std::uint32_t, std::optional<std::uint32_t>> process_elevation;
  sim::DpiSupport dpi_support;
  sim::DpiAwareness dpi = sim::DpiAwareness::Unaware;
  std::map<KnownFolder, std::optional<std::filesystem::path>> known;
  std::optional<sim::ProcessUsage> usage;
};

SystemState& state() {
  static SystemState& s = *new SystemState;
  return s;
}

}  // namespace

namespace sim {

void set_exe_path(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(state().mutex);
  state().exe = std::move(path);
}

void reset_exe_path() {
  std::lock_guard lock(state().mutex);
  state().exe.reset();
}

void set_time_zone(std::optional<TimeZoneInformation> info) {
  std::lock_guard lock(state().mutex);
  state().time_zone = info;
}

void set_process_token_elevation(std::uint32_t process_id, std::optional<std::uint32_t> value) {
  std::lock_guard lock(state().mutex);
  state().process_elevation[process_id] = value;
}

void set_token_elevation(std::optional<std::uint32_t> value) {
  std::lock_guard lock(state().mutex);
  state().elevation = value;
}

void set_dpi_support(DpiSupport support) {
  std::lock_guard lock(state().mutex);
  state().dpi_support = support;
  state().dpi = DpiAwareness::Unaware;
}

DpiAwareness dpi_awareness() {
  std::lock_guard lock(state().mutex);
  return state().dpi;
}

void set_known_folder(KnownFolder folder, std::optional<std::filesystem::path> path) {
  std::lock_guard lock(state().mutex);
  state().known[folder] = std::move(path);
}

void set_process_usage(std::optional<ProcessUsage> usage) {
  std::lock_guard lock(state().mutex);
  state().usage = usage;
}

void reset_system() {
  std::lock_guard lock(state().mutex);
  SystemState& s = state();
  s.exe.reset();
  s.time_zone.reset();
  s.elevation = 0;
  s.process_elevation.clear();
  s.dpi_support = {};
  s.dpi = DpiAwareness::Unaware;
  s.known.clear();
  s.usage.reset();
}

}  // namespace sim

std::optional<std::filesystem::path> exe_path() {
  {
    std::lock_guard lock(state().mutex);
    if (state().exe) return *state().exe;
  }
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  {
    std::lock_guard lock(state().mutex);
    auto it = state().known.find(folder);
    if (it != state().known.end()) return it->second;
  }
  if (folder == KnownFolder::Windows) return std::nullopt;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".config";
}

TimeZoneInformation time_zone_information() {
  {
    std::lock_guard lock(state().mutex);
    if (state().time_zone) return *state().time_zone;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  TimeZoneInformation info;
  if (!localtime_r(&now, &local)) {
    info.id = TimeZoneId::Invalid;
    return info;
  }
  info.bias = static_cast<std::int32_t>(-local.tm_gmtoff / 60);
  return info;
}

std::optional<std::uint32_t> current_process_token_elevation() {
  std::lock_guard lock(state().mutex);
  return state().elevation;
}

std::optional<std::uint32_t> process_token_elevation(std::uint32_t process_id) {
  std::lock_guard lock(state().mutex);
  auto found = state().process_elevation.find(process_id);
  return found == state().process_elevation.end() ? std::optional<std::uint32_t>(0) : found->second;
}

std::optional<ProcessTimes> current_process_times() {
  {
    std::lock_guard lock(state().mutex);
    if (state().usage) return state().usage->times;
  }
  rusage self{};
  if (getrusage(RUSAGE_SELF, &self) != 0) return std::nullopt;
  auto units = [](const timeval& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 10'000'000 + static_cast<std::uint64_t>(t.tv_usec) * 10;
  };
  return ProcessTimes{units(self.ru_stime), units(self.ru_utime)};
}

std::optional<std::uint64_t> current_process_working_set() {
  {
    std::lock_guard lock(state().mutex);
    if (state().usage) return state().usage->working_set;
  }
  // The second field of statm: resident pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  const long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

std::uint32_t processor_count() {
  {
    std::lock_guard lock(state().mutex);
    if (state().usage) return state().usage->processors;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

bool set_process_dpi_awareness_context_per_monitor_v2() {
  std::lock_guard lock(state().mutex);
  if (!state().dpi_support.context_v2) return false;
  state().dpi = sim::DpiAwareness::PerMonitorV2;
  return true;
}

std::int32_t set_process_dpi_awareness_per_monitor() {
  std::lock_guard lock(state().mutex);
  if (!state().dpi_support.per_monitor) return static_cast<std::int32_t>(0x80004001u);  // E_NOTIMPL
  state().dpi = sim::DpiAwareness::PerMonitor;
  return 0;
}

bool set_process_dpi_aware() {
  std::lock_guard lock(state().mutex);
  if (!state().dpi_support.system_aware) return false;
  state().dpi = sim::DpiAwareness::SystemAware;
  return true;
}

}  // namespace talvoro::os
