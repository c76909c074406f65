#include "ui/loop/usage.h"

#include <chrono>
#include <mutex>

#include "os/process_usage.h"

namespace talvoro::ui {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr Seconds kSampleEvery{1.0};
// Closer samples than this would divide by almost nothing.
constexpr Seconds kShortestSpan{0.05};

// One baseline for every window and picture of the process.
struct CpuSample {
  std::mutex mutex;
  std::optional<os::SteadyTime> at;
  double cpu_seconds = 0;
};

CpuSample& cpu_sample() {
  static CpuSample& s = *new CpuSample;
  return s;
}

}  // namespace

void sample_process_usage(UsageCache& usage) {
  const os::SteadyTime now = os::clock().now();
  if (usage.sampled_at && now - *usage.sampled_at <= kSampleEvery) return;
  std::uint32_t processors = os::processor_count();
  if (processors == 0) processors = 1;
  const os::ProcessTimes times = os::current_process_times().value_or(os::ProcessTimes{});
  const double cpu_seconds = static_cast<double>(times.kernel + times.user) / 1e7;
  const double memory = static_cast<double>(os::current_process_working_set().value_or(0)) / 1048576.0;
  double percent = 0;
  {
    CpuSample& s = cpu_sample();
    std::lock_guard lock(s.mutex);
    if (s.at && now - *s.at > kShortestSpan) {
      const double elapsed = Seconds(now - *s.at).count();
      percent = (cpu_seconds - s.cpu_seconds) / elapsed / processors * 100.0;
      if (percent < 0) percent = 0;
    }
    s.at = now;
    s.cpu_seconds = cpu_seconds;
  }
  usage.cpu_percent = percent;
  usage.memory_mib = memory;
  usage.sampled_at = now;
}

void reset_cpu_sample() {
  CpuSample& s = cpu_sample();
  std::lock_guard lock(s.mutex);
  s.at.reset();
  s.cpu_seconds = 0;
}

}  // namespace talvoro::ui
