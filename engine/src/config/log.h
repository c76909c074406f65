#pragma once
// Log lines ("HH:MM:SS text") on standard error, which the window application points at
// talvoro.log in the data folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/wall_time.h"

namespace talvoro {

// A log of this size or more is moved to talvoro.old.log when the window application starts.
inline constexpr std::uintmax_t kLogRotateBytes = 2'000'001;

// Seconds since 1970-01-01 UTC for a FILETIME; a time before 1970 counts as 0.
double unix_seconds_from_file_time(std::uint64_t file_time);

// Minutes to add to local time to get UTC: Bias plus the daylight or the standard bias.
std::int64_t time_zone_offset_minutes(const os::TimeZoneInformation& tz);

// The local time of day as "HH:MM:SS" for the UTC time and the offset.
std::string log_time_text(double utc_seconds, std::int64_t offset_minutes);

// One line to standard error: the local time, a blank, the message and "\n". Never fails.
void log_line(std::string_view message);

// Moves `talvoro.log` in `dir` to `talvoro.old.log` (replacing it) when it has reached the limit.
// Failures are ignored.
void rotate_log(const std::filesystem::path& dir);

// At the window application's start, after the data folder exists: rotates the log, then makes
// talvoro.log (appended to) the process's standard error. Failures leave standard error as it was.
void open_log_file();

}  // namespace talvoro
