/*
 * Feeds fixed listing texts to the parsers behind FTP directory listings and compares the rows,
 * with no server involved. Some LIST lines give no year, so that parser takes the current time as
 * an argument, and the tests pass the constant kNow to get the same result on any day. The tests
 * settle which lines become rows, which are dropped, when a reply counts as an error instead of an
 * empty folder, and which rows are links.
 */
#include "remote/ftp/ftp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace bl {
namespace {

using namespace std::chrono;

// Reads its arguments as UTC and converts to 100-nanosecond ticks from 1601. For 2020-01-02 that
// is 1577923200 + 11644473600 = 13222396800 seconds, times 10,000,000.
std::int64_t filetime(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  const sys_seconds t = sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min);
  return (t.time_since_epoch().count() + 11'644'473'600) * 10'000'000;
}

// The expected years of lines without one depend on this moment, so moving it changes the table
// below.
const system_clock::time_point kNow = sys_days(year(2026) / 6 / 1) + hours(12);

TEST(FtpListing, ReadsUnixAndDosLines) {
  // At kNow, "Dec 20 10:00" would lie months ahead in 2026 and becomes 2025, while "Jun 02 10:00"
  // is only 22 hours ahead and stays in 2026. Two-digit DOS years split between centuries: 98
  // gives 1998 and 68 gives 2068. On the 12-hour clock 12:00AM is hour 0, 12:30 PM stays 12:30 and
  // 04:05PM is 16:05.
  struct Case {
    const char* line;
    // A link's name ends before its arrow, and inner double spaces are kept. The byte 0xe9 is not
    // valid UTF-8 on its own and becomes the three bytes of U+FFFD. Names holding a slash or
    // backslash give no row, nor do "." and "..".
    const char* name;  // nullptr: no row
    // The largest value in the table, 18446744073709551615, is the top of the unsigned 64-bit
    // range and must be read without wrapping.
    std::uint64_t size;
    // Day 257 cut to eight bits would be 1, a valid day, so the range has to be checked before any
    // narrowing.
    std::optional<std::int64_t> modified;  // none: a date no calendar has, the row undated
    bool is_dir;
  } cases[] = {
      {"-rw-r--r--   1 ann   staff      1234 Mar 05 14:30 notes.txt", "notes.txt", 1234, filetime(2026, 3, 5, 14, 30),
       false},
      {"drwxr-xr-x   2 ann   staff      4096 Dec 31  2019 old  dir", "old  dir", 4096, filetime(2019, 12, 31), true},
      {"lrwxrwxrwx   1 ann   staff        14 Jan 02  2020 docs -> /srv/elsewhere", "docs", 14, filetime(2020, 1, 2),
       false},
      {"-rw-r--r--   1 ann        99 jan 2 2020 no group", "no group", 99, filetime(2020, 1, 2), false},
      {"prw-r--r--   1 ann   staff         0 Feb 29 2024 fifo", "fifo", 0, filetime(2024, 2, 29), false},
      {"-rw-r--r--   1 ann   staff 18446744073709551615 Jun 01 2020 huge", "huge", 18446744073709551615u,
       filetime(2020, 6, 1), false},
      {"03-15-21  04:05PM       <DIR>          Folder One", "Folder One", 0, filetime(2021, 3, 15, 16, 5), true},
      {"12-01-98  12:00AM                 2048 a.txt", "a.txt", 2048, filetime(1998, 12, 1, 0, 0), false},
      {"07-04-68  12:30 PM                  77 noon.txt", "noon.txt", 77, filetime(2068, 7, 4, 12, 30), false},
      // a time of day more than a day ahead of now belongs to last year
      {"-rw-r--r--   1 ann   staff         1 Dec 20 10:00 last-year", "last-year", 1, filetime(2025, 12, 20, 10, 0),
       false},
      {"-rw-r--r--   1 ann   staff         1 Jun 02 10:00 tomorrow", "tomorrow", 1, filetime(2026, 6, 2, 10, 0), false},
      {"-rw-r--r--   1 ann   staff         1 Jun 01 2020 caf\xe9", "caf\xef\xbf\xbd", 1, filetime(2020, 6, 1), false},
      {"-rw-r--r--   1 ann   staff         1 Feb 30 2020 bad-day", "bad-day", 1, std::nullopt, false},
      {"-rw-r--r--   1 ann   staff         1 Jun 257 2020 day-past-a-byte", "day-past-a-byte", 1, std::nullopt, false},
      {"-rw-r--r--   1 ann   staff         1 Jun 257 10:00 day-past-a-byte", "day-past-a-byte", 1, std::nullopt, false},
      {"-rw-r--r--   1 ann   staff         1 Jun 01 25:99 bad-hour", "bad-hour", 1, std::nullopt, false},
      {"drwxr-xr-x   1 ann   staff         0 Feb 30 25:99 bad-both", "bad-both", 0, std::nullopt, true},
      {"13-01-21  04:05PM  1 bad-month", "bad-month", 1, std::nullopt, false},
      {"03-15-21  13:05PM  1 bad-clock", "bad-clock", 1, std::nullopt, false},
      // lines that give no row
      {"total 12", nullptr, 0, 0, false},
      {"drwxr-xr-x   2 ann   staff      4096 Dec 31  2019 .", nullptr, 0, 0, false},
      {"drwxr-xr-x   2 ann   staff      4096 Dec 31  2019 ..", nullptr, 0, 0, false},
      {"-rw-r--r--   1 ann   staff         1 Jun 01 2020 back\\slash", nullptr, 0, 0, false},
      {"-rw-r--r--   1 ann   staff         1 Jun 01 2020 ../up", nullptr, 0, 0, false},
      {"-rw-r--r--   1 ann   staff         x Jun 01 2020 no-size", nullptr, 0, 0, false},
      {"-rw-r--r--   1 ann   staff         1 Jun 01 2020", nullptr, 0, 0, false},
      {"226 Transfer complete.", nullptr, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Each line is parsed alone, so the year or format of one cannot affect the next, and a
    // failure prints the line at fault.
    const std::vector<RemoteEntry> rows = ftp_list_entries(std::string(c.line) + "\r\n", kNow);
    if (!c.name) {
      EXPECT_TRUE(rows.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.line;
    EXPECT_EQ(rows[0].name, c.name) << c.line;
    EXPECT_EQ(rows[0].size, c.size) << c.line;
    // An empty optional equals only another empty one, so an undated row must carry no time at
    // all, not 0.
    EXPECT_EQ(rows[0].modified, c.modified) << c.line;
    EXPECT_EQ(rows[0].is_dir, c.is_dir) << c.line;
  }
}

TEST(FtpListing, KeepsOrderAcrossLineEndings) {
  // One CR is taken off with the LF, so "cr\r\r\n" still ends in a CR and is dropped, like the
  // name with a CR inside. Blank lines are skipped, and the last line counts although no line
  // break ends it.
  const std::string listing =
      "total 3\r\n"
      "-rw-r--r-- 1 a b 1 Jan 01 2020 crlf\r\n"
      "\r\n"
      "\n"
      "-rw-r--r-- 1 a b 2 Jan 01 2020 lf\n"
      "-rw-r--r-- 1 a b 3 Jan 01 2020 cr\r\r\n"
      "-rw-r--r-- 1 a b 3 Jan 01 2020 cr\rname\n"
      "-rw-r--r-- 1 a b 4 Jan 01 2020 last";
  const std::vector<RemoteEntry> rows = ftp_list_entries(listing, kNow);
  // Only one CR ends a line; a name left holding one could only be sent as another path.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "crlf");
  EXPECT_EQ(rows[1].name, "lf");
  EXPECT_EQ(rows[2].name, "last");
}

// libcurl reads listings in ASCII mode, where a lone CR in a name arrives as a line break: the
// row cut there is dropped, not listed under the name's first part.
TEST(FtpListing, ANameCutByALineBreakIsDropped) {
  // "name.txt" is no row by itself; it is the only sign that the row before it lost part of its
  // name.
  const std::vector<RemoteEntry> rows = ftp_list_entries(
      "total 2\n-rw-r--r-- 1 a b 1 Jan 01 2020 cr\nname.txt\n-rw-r--r-- 1 a b 2 Jan 01 2020 kept\n", kNow);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "kept");
  // An MLSD line holds facts ended by semicolons, then one space and the name. The same cut name
  // is dropped here, and a type of OS.unix=slink marks a link.
  const std::vector<RemoteEntry> facts = ftp_mlsd_entries(
      "type=file;size=1;unique=a1; cr\nname.txt\ntype=dir;unique=b2; kept\ntype=OS.unix=slink:/x; link\n");
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].name, "kept");
  EXPECT_EQ(facts[0].unique, "b2");
  EXPECT_TRUE(facts[0].is_dir);
  EXPECT_TRUE(facts[1].is_link);
}

TEST(FtpListing, AReplyWithoutOneReadableRowIsAnError) {
  // No value means no error. The first unreadable line is returned without its line break, and a
  // "total" line does not count as one. A single readable row is enough to accept the reply, even
  // the "." row, which yields no entry: that folder is simply empty.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"total 0\r\n", std::nullopt},
      {"ls: cannot access '/a/one': No such file or directory\r\nls: cannot access 'two': No such file or directory\r\n",
       "ls: cannot access '/a/one': No such file or directory"},
      {"total 4\r\nPermission denied\r\n", "Permission denied"},
      {"junk\r\n-rw-r--r--   1 ann ann  4 Jan 01 12:00 a.txt\r\n", std::nullopt},
      {"drwxr-xr-x   2 ann ann  4096 Jan 01 12:00 .\r\n", std::nullopt},
  };
  for (const auto& [listing, unread] : cases) EXPECT_EQ(ftp_unread_listing(listing), unread) << listing;
}

TEST(FtpListing, TellsLinksByTheirRow) {
  // The leading "l" decides, not the arrow: "plain -> not a link" is a regular file and keeps its
  // full name. In a link's row the name ends at the first arrow, so "arrow -> name -> elsewhere"
  // gives "arrow".
  const std::string listing =
      "lrwxrwxrwx   1 ann   staff        8 Jan 02  2020 link.txt -> real.txt\r\n"
      "lrwxrwxrwx   1 ann   staff       12 Jan 02  2020 arrow -> name -> elsewhere\r\n"
      "-rw-r--r--   1 ann   staff        4 Jan 02  2020 real.txt\r\n"
      "-rw-r--r--   1 ann   staff        4 Jan 02  2020 plain -> not a link\r\n"
      "03-15-21  04:05PM                 2048 dos.txt\r\n";
  struct Case {
    const char* name;
    bool link;
  } cases[] = {
      {"link.txt", true}, {"arrow", true},          {"real.txt", false}, {"plain -> not a link", false},
      {"dos.txt", false}, {"link.txt -> real.txt", false}, {"missing", false},
  };
  const std::vector<std::string> links = ftp_link_names(listing);
  // Checks membership both ways, so a name wrongly reported as a link fails just as a missing one
  // does.
  for (const Case& c : cases) EXPECT_EQ(std::ranges::find(links, c.name) != links.end(), c.link) << c.name;
}

}  // namespace
}  // namespace bl
