// Owns: the texts of sizes, dates and durations shown across the interface.
#pragma once
#include <cstdint>
#include <string>

namespace bl {

// Windows-style file time: 100-nanosecond units since 1601-01-01 UTC (listings keep it).
inline constexpr std::int64_t UNIX_EPOCH_FILETIME = 116444736000000000;
std::int64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

// 1000 -> "1000 B", 1024 -> "1 kB", 1025 -> "1.00 kB".
std::string format_size(std::uint64_t bytes);

// A folder's measured total: `complete` is false when part of its tree could not be read, and
// `bytes` is then only what was.
struct FolderSize {
  std::uint64_t bytes = 0;
  bool complete = true;
  bool operator==(const FolderSize&) const = default;
};
// format_size of a complete total; "incomplete" otherwise, never the smaller number.
std::string folder_size_text(const FolderSize& size);
// format_size of a whole number of bytes per second, then "/s".
std::string format_rate(double bytes_per_second);
// Local time as "%d/%m/%Y %H:%M".
std::string format_date(std::int64_t filetime);
// "?" for NaN, infinity or below zero; "59 s", "1 min", "62 min 05 s".
std::string format_duration(double seconds);

}  // namespace bl
