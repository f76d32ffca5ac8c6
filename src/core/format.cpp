/*
 * Turns byte counts, transfer rates, file times and durations into the text the interface shows.
 * Complete folder totals and rates both end in format_size, so they share its 1024 steps and its
 * rounding. Doubles are checked and capped before they become integers, since converting one out
 * of range is undefined.
 */
#include "core/format.h"

#include <fmt/format.h>

#include "core/text.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace bl {

std::int64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  return UNIX_EPOCH_FILETIME + seconds * 10'000'000 + nanoseconds / 100;
}

// Divides a double for the decimals and an integer for exactness: 1536 leaves remainder 512, so it
// prints "1.50 kB", while 1048576 divides evenly twice and prints "1 MB".
std::string format_size(std::uint64_t bytes) {
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Whole-number exactness matters below 2^53; the integer keeps it for the first division.
  bool whole = true;
  std::uint64_t integer = bytes;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    if (integer % 1024 != 0) whole = false;
    integer /= 1024;
    value /= 1024.0;
    ++unit;
  }
  if (whole && value == std::floor(value)) return fmt::format("{} {}", integer, units[unit]);
  return fmt::format("{:.2f} {}", value, units[unit]);
}

std::string folder_size_text(const FolderSize& size) {
  return size.complete ? format_size(size.bytes) : tr("incomplete", "incomplet");
}

std::string format_rate(double bytes_per_second) {
  const double clamped = std::isfinite(bytes_per_second) && bytes_per_second > 0 ? bytes_per_second : 0.0;
  // The cap sits just below 2^64, the first value the cast could not hold.
  const auto whole = clamped >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                       : static_cast<std::uint64_t>(clamped);
  return format_size(whole) + "/s";
}

std::string format_date(std::int64_t filetime) {
  // Floor division keeps the nanoseconds non-negative before the epoch.
  // The epoch is a whole second, so flooring first cannot overflow.
  std::int64_t seconds = filetime / 10'000'000;
  // Division truncates toward zero: -1 gives 0 seconds with remainder -1, so one second is taken
  // off.
  if (filetime % 10'000'000 < 0) --seconds;
  seconds -= UNIX_EPOCH_FILETIME / 10'000'000;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Fails when the year does not fit in tm_year; the date is then empty.
  if (localtime_r(&t, &local) == nullptr) return "";
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", local.tm_mday, local.tm_mon + 1,
                     static_cast<long long>(local.tm_year) + 1900, local.tm_hour, local.tm_min);
}

std::string format_duration(double seconds) {
  if (std::isnan(seconds) || std::isinf(seconds) || seconds < 0) return "?";
  // Rounding comes before the choice of unit, so 59.6 becomes 60 and prints "1 min", not "60 s".
  const double rounded = std::round(seconds);
  const std::uint64_t count = rounded >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max()
                                                               : static_cast<std::uint64_t>(rounded);
  if (count < 60) return fmt::format("{} s", count);
  const std::uint64_t rest = count % 60;
  if (rest == 0) return fmt::format("{} min", count / 60);
  return fmt::format("{} min {:02} s", count / 60, rest);
}

}  // namespace bl
