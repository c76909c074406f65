#pragma once
// The wall clock and the time zone, in the terms of GetSystemTimePreciseAsFileTime and
// GetTimeZoneInformation.

#include <cstdint>

namespace talvoro::os {

// The current UTC time as 100-nanosecond ticks since 1601-01-01 00:00 UTC (a FILETIME).
std::uint64_t system_time_precise_as_file_time();

enum class TimeZoneId : std::uint8_t { Unknown, Standard, Daylight, Invalid };

// Minutes, in the sign convention of Windows: UTC = local time + bias.
struct TimeZoneInformation {
  TimeZoneId id = TimeZoneId::Unknown;
  std::int32_t bias = 0;
  std::int32_t standard_bias = 0;
  std::int32_t daylight_bias = 0;
};

TimeZoneInformation time_zone_information();

}  // namespace talvoro::os
