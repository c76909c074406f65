#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "../temp_folder.h"
#include "config/elevation.h"
#include "config/folders.h"
#include "config/log.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/sim/system.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

class SimSystem : public ::testing::Test {
 protected:
  void TearDown() override { os::sim::reset_system(); }
};

os::WallTime at(std::int64_t unix_seconds, std::chrono::milliseconds extra = 0ms) {
  return os::WallTime{std::chrono::seconds(unix_seconds)} + extra;
}

TEST_F(SimSystem, LogLineFollowsTheLocalClockAcrossMidnight) {
  const std::int64_t midnight = 20000LL * 86400;
  struct Case {
    os::WallTime now;
    os::TimeZoneInformation tz;
    const char* want;
  };
  const Case cases[] = {
      {at(midnight - 1, 900ms), {os::TimeZoneId::Unknown, 0, 0, 0}, "23:59:59 talvoro: tick\n"},
      {at(midnight), {os::TimeZoneId::Unknown, 0, 0, 0}, "00:00:00 talvoro: tick\n"},
      // Daylight time in force (UTC+2): 22:30 UTC is already half past midnight.
      {at(midnight - 5400), {os::TimeZoneId::Daylight, -60, 0, -60}, "00:30:00 talvoro: tick\n"},
      {at(midnight - 5400), {os::TimeZoneId::Standard, -60, 0, -60}, "23:30:00 talvoro: tick\n"},
      {at(midnight + 600), {os::TimeZoneId::Standard, 300, 0, -60}, "19:10:00 talvoro: tick\n"},
  };
  for (const Case& c : cases) {
    os::ManualClock manual(c.now);
    os::ScopedClock scoped(manual);
    os::sim::set_time_zone(c.tz);
    ::testing::internal::CaptureStderr();
    log_line("talvoro: tick");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.want);
  }
}

// At the limit the log is kept and appended to; one byte more and it is moved aside first.
TEST_F(SimSystem, OpenLogFileRotatesAndAppends) {
  os::ManualClock manual(at(20000LL * 86400 + 3723));
  os::ScopedClock scoped(manual);
  os::sim::set_time_zone(os::TimeZoneInformation{});
  const std::string lines = "01:02:03 talvoro: started\ntalvoro: plain\n";
  for (std::uintmax_t size : {kLogRotateBytes - 1, kLogRotateBytes}) {
    testing::TempAppData app_data;
    testing::write_bytes(app_data.data() / "talvoro.log", std::string(size, 'x'));

    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    open_log_file();
    log_line("talvoro: started");
    os::write_stderr("talvoro: plain\n");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    const std::string log = testing::read_bytes(app_data.data() / "talvoro.log");
    if (size < kLogRotateBytes) {
      EXPECT_EQ(log, std::string(size, 'x') + lines);
      EXPECT_FALSE(std::filesystem::exists(app_data.data() / "talvoro.old.log"));
    } else {
      EXPECT_EQ(log, lines);
      EXPECT_EQ(std::filesystem::file_size(app_data.data() / "talvoro.old.log"), size);
    }
  }
}

TEST_F(SimSystem, InstallRootFromTheProgramPath) {
  testing::TempFolder tmp;
  testing::write_bytes(tmp.path() / "app" / ".mcp_key", "k");
  std::filesystem::create_directories(tmp.path() / "app" / "bin");
  os::ScopedEnvVar no_root("TALVORO_ROOT", std::nullopt);
  os::sim::set_exe_path(tmp.path() / "app" / "bin" / "talvoro");
  EXPECT_EQ(install_root(), tmp.path() / "app");
  os::ScopedEnvVar root("TALVORO_ROOT", "/elsewhere");
  EXPECT_EQ(install_root(), std::filesystem::path("/elsewhere"));
}

TEST_F(SimSystem, ElevationComesFromTheToken) {
  struct Case {
    std::optional<std::uint32_t> token;
    bool want;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{std::nullopt, false}}) {
    os::sim::set_token_elevation(c.token);
    EXPECT_EQ(query_process_elevation(), c.want);
  }
}

TEST_F(SimSystem, ElevationIsDeterminedOnce) {
  os::sim::set_token_elevation(1);
  const bool first = process_is_elevated();
  os::sim::set_token_elevation(first ? 0 : 1);
  EXPECT_EQ(process_is_elevated(), first);
}

TEST_F(SimSystem, DpiAwarenessTakesTheStrongestCallThatWorks) {
  using os::sim::DpiAwareness;
  struct Case {
    os::sim::DpiSupport support;
    DpiAwareness want;
  };
  const Case cases[] = {
      {{true, true, true}, DpiAwareness::PerMonitorV2},
      {{false, true, true}, DpiAwareness::PerMonitor},
      {{false, false, true}, DpiAwareness::SystemAware},
      {{false, false, false}, DpiAwareness::Unaware},
  };
  for (const Case& c : cases) {
    os::sim::set_dpi_support(c.support);
    set_dpi_awareness();
    EXPECT_EQ(os::sim::dpi_awareness(), c.want);
  }
}

}  // namespace
}  // namespace talvoro
