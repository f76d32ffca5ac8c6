/*
 * Checks the texts shown for sizes, rates, durations and dates. UI_LANG and the time zone are
 * shared by the whole process, so a test that changes them must put them back before it ends, or
 * later tests would see other texts.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "core/text.h"
#include "support/temp_dir.h"

namespace bl {

// An exact multiple of a unit has no decimals, anything else has two: 1024 gives "1 kB", while
// 1025 / 1024 = 1.00098 gives "1.00 kB". The largest 64-bit value rounds up to 16.00 EB.
TEST(Format, Size) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {1000, "1000 B"},     {1023, "1023 B"},
      {1024, "1 kB"},      {1025, "1.00 kB"},    {1536, "1.50 kB"},
      {1048576, "1 MB"},   {1048577, "1.00 MB"}, {5ull << 30, "5 GB"},
      {1ull << 60, "1 EB"}, {std::numeric_limits<std::uint64_t>::max(), "16.00 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(format_rate(1536.9), "1.50 kB/s");
}

TEST(Format, AnIncompleteFolderSizeShowsNoNumber) {
  const std::uint8_t lang = UI_LANG.exchange(1);
  EXPECT_EQ(folder_size_text({10'240, true}), "10 kB");
  EXPECT_EQ(folder_size_text({10'240, false}), "incomplete");
  UI_LANG = 0;
  EXPECT_EQ(folder_size_text({10'240, false}), "incomplet");
  UI_LANG = lang;
}

// Seconds are rounded before they are split into minutes, so 59.5 becomes 60 and shows "1 min".
// Minutes never carry into hours: 3725 = 62 * 60 + 5.
TEST(Format, Duration) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 s"},          {-0.0, "0 s"},          {59.4, "59 s"},       {59.5, "1 min"},
      {61, "1 min 01 s"},  {3600, "60 min"},       {3725, "62 min 05 s"}, {-1, "?"},
      {INFINITY, "?"},     {NAN, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(Format, DateInLocalTime) {
  struct Case {
    const char* tz;
    std::int64_t unix_seconds;
    const char* text;
  } cases[] = {
      {"UTC", 0, "01/01/1970 00:00"},
      {"Europe/Paris", 0, "01/01/1970 01:00"},
      {"Europe/Paris", 1719835679, "01/07/2024 14:07"},  // 12:07:59 UTC, summer offset, seconds dropped
      {"Europe/Paris", 1704110820, "01/01/2024 13:07"},  // winter offset
      {"UTC", -1, "31/12/1969 23:59"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    // The C library keeps the zone it last read, so TZ is reread after each change.
    tzset();
    EXPECT_EQ(format_date(filetime_from_unix(c.unix_seconds, 0)), c.text) << c.tz << " " << c.unix_seconds;
  }
  {
    ScopedEnv tz("TZ", "UTC");
    tzset();
    // Half a second before the epoch is still in the last second of 1969.
    EXPECT_EQ(format_date(UNIX_EPOCH_FILETIME - 5'000'000), "31/12/1969 23:59");
    // At the ends of the 64-bit range only some text is required, not a particular one.
    EXPECT_FALSE(format_date(std::numeric_limits<std::int64_t>::min()).empty());
    EXPECT_FALSE(format_date(std::numeric_limits<std::int64_t>::max()).empty());
  }
  tzset();
}

}  // namespace bl
