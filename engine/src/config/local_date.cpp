/*
 * Turns a UTC time and a zone offset into calendar text by shifting the seconds to local time and
 * cutting them into whole days.
 */
#include "config/local_date.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "config/log.h"
#include "os/wall_time.h"

namespace talvoro {

std::string local_date_text(double utc_seconds, std::int64_t offset_minutes) {
  // Rounds down so that times before 1970 stay on the earlier day. For 82800 (23:00 UTC) and
  // offset -120 the result is 90000, which falls on 1970-01-02.
  double local = std::floor(utc_seconds - 60.0 * static_cast<double>(offset_minutes));
  // Far outside any real clock; keeps the conversion below defined.
  if (!(std::fabs(local) < 1e14)) local = 0.0;
  auto days = std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(local))));
  std::chrono::year_month_day date{days};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string local_date_today() {
  return local_date_text(unix_seconds_from_file_time(os::system_time_precise_as_file_time()),
                         time_zone_offset_minutes(os::time_zone_information()));
}

}  // namespace talvoro
