#include "config/log.h"

#include "config/local_date.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace talvoro {
namespace {

TEST(Log, TimeOfDayAcrossMidnightAndZones) {
  constexpr double kDay = 86400.0;
  const double midnight = 20000 * kDay;  // some UTC midnight
  struct Case {
    double utc;
    std::int64_t offset_minutes;  // UTC = local + offset
    const char* want;
  };
  const Case cases[] = {
      {midnight, 0, "00:00:00"},
      {midnight - 0.4, 0, "23:59:59"},
      {midnight + 0.999, 0, "00:00:00"},
      {midnight + 3661, 0, "01:01:01"},
      {midnight + 30, 60, "23:00:30"},    // one hour west: still the previous day
      {midnight - 30, -180, "02:59:30"},  // Moscow: already the next day
      {midnight + 12 * 3600, -330, "17:30:00"},
      {midnight + 5, 840, "10:00:05"},  // UTC-14, previous day
      {0, 60, "23:00:00"},              // 1970 in a zone west of UTC never gives a negative hour
      {0, 0, "00:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(log_time_text(c.utc, c.offset_minutes), c.want) << c.utc << " " << c.offset_minutes;
}

TEST(Log, LocalDateAcrossMidnightAndZones) {
  constexpr double kDay = 86400.0;
  const double new_year = 20454 * kDay;  // 2026-01-01 00:00 UTC
  struct Case {
    double utc;
    std::int64_t offset_minutes;
    const char* want;
  };
  const Case cases[] = {
      {new_year, 0, "2026-01-01"},
      {new_year - 0.4, 0, "2025-12-31"},
      {new_year + 30, 60, "2025-12-31"},    // one hour west: still the old year
      {new_year - 30, -180, "2026-01-01"},  // Moscow: already the new one
      {new_year + 59 * kDay, 0, "2026-03-01"},
      {new_year - 307 * kDay, 0, "2025-02-28"},
      {0, 0, "1970-01-01"},
      {0, 60, "1969-12-31"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(local_date_text(c.utc, c.offset_minutes), c.want) << c.utc << " " << c.offset_minutes;
}

TEST(Log, OffsetTakesTheBiasOfTheZoneInForce) {
  using os::TimeZoneId;
  struct Case {
    os::TimeZoneInformation tz;
    std::int64_t want;
  };
  const Case cases[] = {
      {{TimeZoneId::Daylight, -60, 0, -60}, -120},  // Central Europe in summer
      {{TimeZoneId::Standard, -60, 0, -60}, -60},  {{TimeZoneId::Unknown, -180, 0, 0}, -180},
      {{TimeZoneId::Standard, 300, 15, -60}, 315}, {{TimeZoneId::Invalid, 0, 0, -60}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(time_zone_offset_minutes(c.tz), c.want);
}

TEST(Log, FileTimeToUnixSeconds) {
  EXPECT_EQ(unix_seconds_from_file_time(0), 0.0);
  EXPECT_EQ(unix_seconds_from_file_time(116444736000000000ULL), 0.0);
  EXPECT_EQ(unix_seconds_from_file_time(116444736000000000ULL + 15'000'000), 1.5);
}

TEST(Log, RotatesFromTwoMillionAndOneBytes) {
  struct Case {
    std::size_t size;
    bool moved;
  };
  for (const Case& c :
       {Case{2'000'000, false}, Case{2'000'001, true}, Case{2'500'000, true}, Case{0, false}}) {
    testing::TempFolder tmp;
    testing::write_bytes(tmp.path() / "talvoro.log", std::string(c.size, 'x'));
    testing::write_bytes(tmp.path() / "talvoro.old.log", "older");
    rotate_log(tmp.path());
    if (c.moved) {
      EXPECT_FALSE(std::filesystem::exists(tmp.path() / "talvoro.log")) << c.size;
      EXPECT_EQ(std::filesystem::file_size(tmp.path() / "talvoro.old.log"), c.size);
    } else {
      EXPECT_EQ(std::filesystem::file_size(tmp.path() / "talvoro.log"), c.size);
      EXPECT_EQ(testing::read_bytes(tmp.path() / "talvoro.old.log"), "older");
    }
  }
  testing::TempFolder empty;
  rotate_log(empty.path());  // no log: nothing happens
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

}  // namespace
}  // namespace talvoro
