/*
 * Builds log lines stamped with the local time of day and prepares the file that receives them.
 * Each line reads the clock and the time zone anew, so a zone change shows in the next line. The
 * conversion helpers take plain values and touch no system state.
 */
#include "config/log.h"

#include <cmath>

#include <fmt/format.h>

#include "config/folders.h"
#include "os/files.h"

namespace talvoro {

namespace {
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 100-ns ticks 1601..1970
constexpr std::int64_t kSecondsPerDay = 86'400;
}  // namespace

double unix_seconds_from_file_time(std::uint64_t file_time) {
  // The subtraction below is unsigned and would wrap to a huge number for an earlier time.
  if (file_time <= kFileTimeUnixEpoch) return 0.0;
  return static_cast<double>(file_time - kFileTimeUnixEpoch) / 1e7;
}

std::int64_t time_zone_offset_minutes(const os::TimeZoneInformation& tz) {
  // Any state other than daylight takes the standard bias. With bias -60 and daylight bias -60 the
  // offset is -120.
  if (tz.id == os::TimeZoneId::Daylight) return std::int64_t{tz.bias} + tz.daylight_bias;
  return std::int64_t{tz.bias} + tz.standard_bias;
}

std::string log_time_text(double utc_seconds, std::int64_t offset_minutes) {
  double local = std::trunc(utc_seconds - 60.0 * static_cast<double>(offset_minutes));
  // Far outside any real clock; keeps the conversion below defined.
  if (!(std::fabs(local) < 9e18)) local = 0.0;
  std::int64_t day_seconds = static_cast<std::int64_t>(local) % kSecondsPerDay;
  // The remainder keeps the sign of the dividend: -3600 becomes 82800, which prints as 23:00:00.
  if (day_seconds < 0) day_seconds += kSecondsPerDay;
  return fmt::format("{:02}:{:02}:{:02}", day_seconds / 3600, day_seconds % 3600 / 60, day_seconds % 60);
}

void log_line(std::string_view message) {
  double utc = unix_seconds_from_file_time(os::system_time_precise_as_file_time());
  std::int64_t offset = time_zone_offset_minutes(os::time_zone_information());
  std::string line = log_time_text(utc, offset);
  line += ' ';
  line += message;
  line += '\n';
  os::write_stderr(line);
}

void rotate_log(const std::filesystem::path& dir) {
  const std::filesystem::path log = dir / "talvoro.log";
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(log, ec);
  // A missing log sets the error code, so a first start moves nothing.
  if (ec || size < kLogRotateBytes) return;
  (void)os::replace_file(log, dir / "talvoro.old.log");
}

void open_log_file() {
  const std::filesystem::path dir = data_dir();
  // Rotation comes before the redirect, so that new lines go to the fresh log and not to the one
  // moved aside.
  rotate_log(dir);
  if (!os::redirect_stderr_to_file(dir / "talvoro.log"))
    log_line("talvoro: the log " + os::path_to_utf8(dir / "talvoro.log") +
             " cannot be opened as a file; its lines go to the standard error");
}

}  // namespace talvoro
