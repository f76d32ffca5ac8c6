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

// The figures of a record whose 32-bit fields are saturated, from its zip64 extra field, which
// holds the saturated ones in this order.
struct Zip64Figures {
  std::uint64_t compressed = 0;
  std::optional<std::uint64_t> header;
};
Zip64Figures zip64_figures(const unsigned char* record, std::span<const unsigned char> extra) {
  Zip64Figures figures{.compressed = little_endian(record + 20, 4), .header = little_endian(record + 42, 4)};
  const bool wide_size = little_endian(record + 24, 4) == NO_32, wide_compressed = figures.compressed == NO_32,
             wide_header = *figures.header == NO_32;
  if (!wide_size && !wide_compressed && !wide_header) return figures;
  if (wide_header) figures.header.reset();
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = little_endian(extra.data() + at, 2), size = little_endian(extra.data() + at + 2, 2);
    if (at + 4 + size > extra.size()) break;
    if (id == 1) {
      std::size_t field = at + 4;
      const std::size_t stop = at + 4 + size;
      if (wide_size) field += 8;
      if (wide_compressed && field + 8 <= stop) figures.compressed = little_endian(extra.data() + field, 8);
      if (wide_compressed) field += 8;
      if (wide_header && field + 8 <= stop) figures.header = little_endian(extra.data() + field, 8);
      break;
    }
    at += 4 + size;
  }
  return figures;
}

}  // namespace

std::optional<ZipEnd> find_zip_end(int fd) {
  // The end record (22 bytes and a comment of up to 65,535) closes the file; a zip64 archive
  // puts a locator of 20 bytes before it, pointing at the record holding the real figures.
  constexpr std::size_t END = 22, LOCATOR = 20, MOST_COMMENT = 65535, RECORD64 = 56;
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
    if (little_endian(end, 4) != 0x06054b50) continue;
    ZipEnd found{.archive_end = tail_at + at + END,
                 .count = little_endian(end + 10, 2),
                 .directory_size = little_endian(end + 12, 4),
                 .directory_at = little_endian(end + 16, 4)};
    const bool zip64 = found.count == 0xFFFF || found.directory_size == NO_32 || found.directory_at == NO_32;
    // The last end record counts, its comment cut where the file ends, as other readers take
    // it; a record whose directory would not end before it is a comment's bytes.
    if (at + END + little_endian(end + 20, 2) > tail.size() &&
        (zip64 || found.directory_at + found.directory_size > tail_at + at))
      continue;
    if (!zip64) return found;
    if (at < LOCATOR || little_endian(end - LOCATOR, 4) != 0x07064b50) return std::nullopt;
    unsigned char record[RECORD64];
    const auto record_at_offset = [&](std::uint64_t offset) {
      return offset <= size - sizeof record &&
             ::pread(fd, record, sizeof record, static_cast<off_t>(offset)) == static_cast<ssize_t>(sizeof record) &&
             little_endian(record, 4) == 0x06064b50;
    };
    const std::uint64_t record_at = little_endian(end - LOCATOR + 8, 8);
    // Data before the archive (a program stub) moves every offset by its size: the record is
    // then found where it lies, before the locator, and the distance corrects the others.
    const std::uint64_t locator_at = tail_at + at - LOCATOR;
    if (!record_at_offset(record_at)) {
      if (locator_at < RECORD64 || locator_at - RECORD64 <= record_at || !record_at_offset(locator_at - RECORD64))
        return std::nullopt;
      found.start = locator_at - RECORD64 - record_at;
    }
    found.count = little_endian(record + 32, 8);
    found.directory_size = little_endian(record + 40, 8);
    found.directory_at = little_endian(record + 48, 8) + found.start;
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
      Zip64Figures figures = zip64_figures(record, extra);
      if (figures.header) *figures.header += end.start;
      const std::uint64_t flags = little_endian(record + 8, 2);
      const CentralRecord found{
          .header = figures.header,
          .host = static_cast<std::uint8_t>(record[5]),
          .utf8 = (flags & 0x800) != 0,
          .descriptor = (flags & 0x8) != 0,
          .method = static_cast<std::uint16_t>(little_endian(record + 10, 2)),
          .crc = static_cast<std::uint32_t>(little_endian(record + 16, 4)),
          .compressed = figures.compressed,
          .attributes = static_cast<std::uint32_t>(little_endian(record + 38, 4)),
          .name = std::string_view(reinterpret_cast<const char*>(record + HEADER), name_size)};
      if (!each(found)) return count;
    }
    at += size;
  }
  if (count == 0 && end.count > 0) return std::nullopt;
  return count;
}

bool unix_host(std::uint8_t host) { return host == 3; }

std::vector<bool> overlapping_spans(std::span<const EntrySpan> spans) {
  std::vector<bool> overlaps(spans.size());
  std::uint64_t furthest = 0;  // the furthest end of the spans before, and whose it is
  std::size_t furthest_of = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0 && spans[i].header < furthest) overlaps[i] = overlaps[furthest_of] = true;
    if (i == 0 || spans[i].data_end > furthest) {
      furthest = spans[i].data_end;
      furthest_of = i;
    }
  }
  return overlaps;
}

}  // namespace bl::archive_detail
