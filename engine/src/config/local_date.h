#pragma once
// The local date that per-application files carry ("2026-12-26"), from the wall clock and the
// time zone as the log's time of day is.

#include <cstdint>
#include <string>

namespace talvoro {

// Four-digit year, two-digit month and day joined by "-", for the UTC time and the offset in the
// sign convention of Windows (UTC = local time + offset).
std::string local_date_text(double utc_seconds, std::int64_t offset_minutes);

// Today's local date.
std::string local_date_today();

}  // namespace talvoro
