#include "os/wall_time.h"

#include <windows.h>

namespace talvoro::os {

std::uint64_t system_time_precise_as_file_time() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TimeZoneInformation time_zone_information() {
  TIME_ZONE_INFORMATION tz{};
  DWORD id = GetTimeZoneInformation(&tz);
  TimeZoneInformation info;
  info.bias = tz.Bias;
  info.standard_bias = tz.StandardBias;
  info.daylight_bias = tz.DaylightBias;
  switch (id) {
    case TIME_ZONE_ID_STANDARD:
      info.id = TimeZoneId::Standard;
      break;
    case TIME_ZONE_ID_DAYLIGHT:
      info.id = TimeZoneId::Daylight;
      break;
    case TIME_ZONE_ID_INVALID:
      info.id = TimeZoneId::Invalid;
      break;
    default:
      info.id = TimeZoneId::Unknown;
      break;
  }
  return info;
}

}  // namespace talvoro::os
