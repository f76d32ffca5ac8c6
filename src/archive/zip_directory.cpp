// The program's own reading of a zip's end record and central directory: where the archive
// ends (the comment after the end record is no part of it), how many records the directory
// holds, and each record's host, name bytes and local header. libarchive gives none of these.
#include "archive/internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace bl::archive_detail {

namespace {

// Little-endian fields of a zip record.
std::uint64_t little_endian(const unsigned char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

constexpr std::uint64_t NO_32 = 0xFFFFFFFF;

// The local header offset of a record whose 32-bit field is saturated: from its zip64 extra
// field, which holds the saturated sizes first.
std::optional<std::uint64_t> zip64_header(const unsigned char* record, std::span<const unsigned char> extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = little_endian(extra.data() + at, 2), size = little_endian(extra.data() + at + 2, 2);
    if (at + 4 + size > extra.size()) break;
    if (id == 1) {
      std::size_t field = at + 4;
      if (little_endian(record + 24, 4) == NO_32) field += 8;  // uncompressed size
      if (little_endian(record + 20, 4) == NO_32) field += 8;  // compressed size
      if (field + 8 > at + 4 + size) return std::nullopt;
      return little_endian(extra.data() + field, 8);
    }
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ZipEnd> find_zip_end(int fd) {
  // The end record (22 bytes and a comment of up to 65,535) closes the file; a zip64 archive
  // puts a locator of 20 bytes before it, pointing at the record holding the real figures.
  constexpr std::size_t END = 22, LOCATOR = 20, MOST_COMMENT = 65535;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(END)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, END + MOST_COMMENT + LOCATOR);
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_at = size - tail_size;
  if (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(tail_at)) != static_cast<ssize_t>(tail.size()))
    return std::nullopt;
  for (std::size_t at = tail.size() - END + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    if (little_endian(end, 4) != 0x06054b50 || at + END + little_endian(end + 20, 2) > tail.size()) continue;
    ZipEnd found{.archive_end = tail_at + at + END,
                 .count = little_endian(end + 10, 2),
                 .directory_size = little_endian(end + 12, 4),
                 .directory_at = little_endian(end + 16, 4)};
    if (found.count != 0xFFFF && found.directory_size != NO_32 && found.directory_at != NO_32) return found;
    if (at < LOCATOR || little_endian(end - LOCATOR, 4) != 0x07064b50) return std::nullopt;
    unsigned char record[56];
    const std::uint64_t record_at = little_endian(end - LOCATOR + 8, 8);
    if (record_at > size - sizeof record ||
        ::pread(fd, record, sizeof record, static_cast<off_t>(record_at)) != static_cast<ssize_t>(sizeof record) ||
        little_endian(record, 4) != 0x06064b50)
      return std::nullopt;
    found.count = little_endian(record + 32, 8);
    found.directory_size = little_endian(record + 40, 8);
    found.directory_at = little_endian(record + 48, 8);
    return found;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> walk_central_directory(int fd, const ZipEnd& end,
                                                    const std::function<bool(const CentralRecord&)>& each) {
  constexpr std::size_t HEADER = 46;  // a record's fixed part; with its names at most ~192 KiB
  std::vector<unsigned char> window(std::size_t{1} << 20);
  std::uint64_t window_at = 0;
  std::uint64_t window_size = 0;
  std::uint64_t count = 0;
  const std::uint64_t stop = end.directory_at + end.directory_size;
  for (std::uint64_t at = end.directory_at; at + HEADER <= stop;) {
    if (at < window_at || at + HEADER > window_at + window_size) {
      const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(HEADER)) break;
      window_at = at;
      window_size = static_cast<std::uint64_t>(got);
    }
    const unsigned char* record = window.data() + (at - window_at);
    if (little_endian(record, 4) != 0x02014b50) break;
    const std::uint64_t name_size = little_endian(record + 28, 2), extra_size = little_endian(record + 30, 2);
    const std::uint64_t size = HEADER + name_size + extra_size + little_endian(record + 32, 2);
    ++count;
    if (each) {
      if (at + size > window_at + window_size) {  // the record's names run past the window
        const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(at));
        if (got < static_cast<ssize_t>(size)) break;
        window_at = at;
        window_size = static_cast<std::uint64_t>(got);
        record = window.data();
      }
      const std::span<const unsigned char> extra(record + HEADER + name_size, extra_size);
      std::optional<std::uint64_t> header = little_endian(record + 42, 4);
      if (*header == NO_32) header = zip64_header(record, extra);
      const CentralRecord found{
          .header = header,
          .host = static_cast<std::uint8_t>(record[5]),
          .utf8 = (little_endian(record + 8, 2) & 0x800) != 0,
          .name = std::string_view(reinterpret_cast<const char*>(record + HEADER), name_size)};
      if (!each(found)) return count;
    }
    at += size;
  }
  if (count == 0 && end.count > 0) return std::nullopt;
  return count;
}

bool unix_host(std::uint8_t host) { return host == 3; }

}  // namespace bl::archive_detail
