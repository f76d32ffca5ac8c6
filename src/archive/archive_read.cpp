#include "archive/internal.h"
#include "core/format.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "core/utf8.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace bl {
using namespace archive_detail;

namespace {

constexpr Text BROWSE_UNSUPPORTED{"Unsupported archive format for browsing (zip or 7z only).",
                                  "Format d'archive non pris en charge pour la navigation (zip ou 7z uniquement)."};

std::optional<std::int64_t> entry_time(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return std::nullopt;
  return filetime_from_unix(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
}

// Writes to a descriptor, retrying interrupted and short writes.
Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// A zip whose first record is the end of its central directory has no entries.
bool starts_with_end_record(int fd) {
  char head[4] = {};
  return ::pread(fd, head, sizeof head, 0) == 4 && std::string_view(head, 4) == std::string_view("PK\x05\x06", 4);
}

// Little-endian fields of a zip record.
std::uint64_t little_endian(const unsigned char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

}  // namespace

namespace archive_detail {

namespace {

// The central-directory records found from `offset` on, within `size` bytes; none when the
// first one is not where the end record says (data before the archive moved them).
std::optional<std::uint64_t> count_central_records(int fd, std::uint64_t offset, std::uint64_t size, bool expected) {
  constexpr std::size_t HEADER = 46;  // a record's fixed part; with its names at most ~192 KiB
  std::vector<unsigned char> window(std::size_t{1} << 20);
  std::uint64_t window_at = 0;
  std::uint64_t window_size = 0;
  std::uint64_t count = 0;
  for (std::uint64_t at = offset; at + HEADER <= offset + size;) {
    if (at < window_at || at + HEADER > window_at + window_size) {
      const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(HEADER)) break;
      window_at = at;
      window_size = static_cast<std::uint64_t>(got);
    }
    const unsigned char* record = window.data() + (at - window_at);
    if (little_endian(record, 4) != 0x02014b50) break;
    ++count;
    at += HEADER + little_endian(record + 28, 2) + little_endian(record + 30, 2) + little_endian(record + 32, 2);
  }
  if (count == 0 && expected) return std::nullopt;
  return count;
}

}  // namespace

std::optional<std::uint64_t> zip_entry_count(int fd) {
  // The end record (22 bytes and a comment of up to 65,535) closes the file; a zip64 archive
  // puts a locator of 20 bytes before it, pointing at the record holding the real figures.
  // The records themselves are counted: the figure the end record claims is only a claim.
  constexpr std::size_t END = 22, LOCATOR = 20, MOST_COMMENT = 65535;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(END)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, END + MOST_COMMENT + LOCATOR);
  std::vector<unsigned char> tail(tail_size);
  if (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail_size)) != static_cast<ssize_t>(tail.size()))
    return std::nullopt;
  for (std::size_t at = tail.size() - END + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    if (little_endian(end, 4) != 0x06054b50 || at + END + little_endian(end + 20, 2) > tail.size()) continue;
    const std::uint64_t count = little_endian(end + 10, 2);
    const std::uint64_t cd_size = little_endian(end + 12, 4);
    const std::uint64_t cd_offset = little_endian(end + 16, 4);
    if (count != 0xFFFF && cd_size != 0xFFFFFFFF && cd_offset != 0xFFFFFFFF)
      return count_central_records(fd, cd_offset, cd_size, count > 0);
    if (at < LOCATOR || little_endian(end - LOCATOR, 4) != 0x07064b50) return std::nullopt;
    unsigned char record[56];
    const std::uint64_t record_at = little_endian(end - LOCATOR + 8, 8);
    if (record_at > size - sizeof record ||
        ::pread(fd, record, sizeof record, static_cast<off_t>(record_at)) != static_cast<ssize_t>(sizeof record) ||
        little_endian(record, 4) != 0x06064b50)
      return std::nullopt;
    return count_central_records(fd, little_endian(record + 48, 8), little_endian(record + 40, 8),
                                 little_endian(record + 32, 8) > 0);
  }
  return std::nullopt;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Status Fd::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

Result<Reader> open_reader(const std::string& path, ArchiveFormat format) {
  Reader reader;
  reader.format = format;
  reader.file = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reader.file) return fail(os_error_text(errno));
  reader.handle.reset(archive_read_new());
  if (!reader.handle) return fail(os_error_text(ENOMEM));
  struct archive* a = reader.get();
  if (format == ArchiveFormat::Zip) {
    // Only through the central directory: a zip without one (cut short, say) is refused rather
    // than read as far as its local headers go. The one record a zip without entries holds is
    // beyond the directory reader, so such a file goes to the streaming reader.
    if (starts_with_end_record(reader.file.get())) archive_read_support_format_zip_streamable(a);
    else archive_read_support_format_zip_seekable(a);
  } else {
    archive_read_support_format_7zip(a);
  }
  if (archive_read_open_fd(a, reader.file.get(), 256 * 1024) != ARCHIVE_OK) return fail(reader_error(reader));
  return reader;
}

std::string reader_error(const Reader& reader) {
  struct archive* a = reader.get();
  const char* text = archive_error_string(a);
  std::string detail = text != nullptr ? text : "unknown error";
  if (reader.format == ArchiveFormat::SevenZip) return detail;
  const int number = archive_errno(a);
  if (detail.find("nsupported") != std::string::npos || detail.find("assphrase") != std::string::npos)
    return "unsupported Zip archive: " + detail;
  if (number > 0 && number != EILSEQ)  // libarchive's format errors carry EILSEQ
    return "i/o error: " + os_error_text(number);
  return "invalid Zip archive: " + detail;
}

Result<archive_entry*> next_entry(Reader& reader) {
  archive_entry* entry = nullptr;
  const int r = archive_read_next_header(reader.get(), &entry);
  if (r == ARCHIVE_EOF) return nullptr;
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return entry;
  return fail(reader_error(reader));
}

namespace {

// The name's bytes when neither the reader's UTF-8 nor valid UTF-8 themselves: a legacy name.
std::optional<std::string_view> legacy_name(archive_entry* entry) {
  if (archive_entry_pathname_utf8(entry) != nullptr) return std::nullopt;
  const char* raw = archive_entry_pathname(entry);
  const std::string_view bytes = raw != nullptr ? raw : "";
  if (valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

struct Converter {
  iconv_t handle = iconv_open("UTF-8", "IBM437");
  Converter() = default;
  Converter(const Converter&) = delete;
  ~Converter() {
    if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
  }
};

// Every byte has a character in CP437, through glibc's converter.
std::string from_cp437(std::string_view bytes) {
  thread_local Converter converter;
  if (converter.handle == reinterpret_cast<iconv_t>(-1)) return display_text(bytes);
  std::string out(bytes.size() * 3, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* at = out.data();
  std::size_t out_left = out.size();
  iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter.handle, &in, &in_left, &at, &out_left) == static_cast<std::size_t>(-1)) return display_text(bytes);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string stored_name(archive_entry* entry) {
  if (const auto legacy = legacy_name(entry)) return from_cp437(*legacy);
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? raw : "";
}

Separators name_separators(archive_entry* entry) {
  return legacy_name(entry) ? Separators::SlashOnly : Separators::SlashAndBackslash;
}

bool is_folder_entry(archive_entry* entry, std::string_view stored) {
  return archive_entry_filetype(entry) == AE_IFDIR ||
         (!stored.empty() && (stored.back() == '/' || stored.back() == '\\'));
}

std::string listed_name(std::string_view stored, Separators separators) {
  std::string name;
  for (const std::string& part : components_after_prefix(stored, separators)) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

std::optional<std::string> encrypted_refusal(const Reader& reader, archive_entry* entry) {
  if (reader.format == ArchiveFormat::Zip && archive_entry_is_data_encrypted(entry)) return PASSWORD_REQUIRED;
  return std::nullopt;
}

Result<Copied> copy_entry_data(Reader& reader, archive_entry* entry, int fd, const CancelCheck& cancelled) {
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    const std::string_view text = target != nullptr ? target : "";
    if (auto written = write_all(fd, text.data(), text.size()); !written) return fail(std::move(written.error()));
    return Copied::Whole;
  }
  struct archive* a = reader.get();
  for (la_int64_t at = 0;;) {  // the end written so far, in a file that starts empty
    if (cancelled && cancelled()) return Copied::Cancelled;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return Copied::Whole;
    // libarchive's only data warning is a checksum that does not match.
    if (r == ARCHIVE_WARN) return fail(reader.format == ArchiveFormat::Zip ? INVALID_CHECKSUM : reader_error(reader));
    if (r != ARCHIVE_OK) return fail(reader_error(reader));
    // A sparse block starts past the end written so far: the gap reads as zeros.
    if (offset > at && ::ftruncate(fd, offset) == 0 && ::lseek(fd, offset, SEEK_SET) == offset) at = offset;
    if (auto written = write_all(fd, static_cast<const char*>(block), size); !written)
      return fail(std::move(written.error()));
    at += static_cast<la_int64_t>(size);
  }
}

Result<Copied> write_entry_file(Reader& reader, archive_entry* entry, OutputTree& tree,
                                std::span<const std::string> parts, EntryTimes times, const CancelCheck& cancelled) {
  if (auto refusal = encrypted_refusal(reader, entry)) return fail(std::move(*refusal));
  auto file = create_output_file(tree, parts);
  if (!file) return fail(std::move(file.error()));
  auto copied = copy_entry_data(reader, entry, file->get(), cancelled);
  if (!copied || *copied == Copied::Cancelled) return copied;
  const bool all_times = archive_entry_atime_is_set(entry) && archive_entry_mtime_is_set(entry) &&
                         (archive_entry_birthtime_is_set(entry) || archive_entry_ctime_is_set(entry));
  if (times == EntryTimes::FromArchive && all_times && archive_entry_size(entry) > 0) {
    // Linux keeps no settable creation time; a failure leaves the times of the write.
    const timespec stamps[2] = {{archive_entry_atime(entry), archive_entry_atime_nsec(entry)},
                                {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    ::futimens(file->get(), stamps);
  }
  if (auto committed = file->commit(Replace::Yes); !committed) return fail(std::move(committed.error()));
  return Copied::Whole;
}

}  // namespace archive_detail

std::optional<std::string> archive_extension(std::string_view path) {
  const std::vector<std::string_view> parts = path_components(path);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  const std::string_view name = parts.back();
  const std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
  return lower_text(display_text(name.substr(dot + 1)));
}

std::optional<ArchiveFormat> archive_format_of_extension(std::string_view extension) {
  const std::string lower = lower_text(extension);
  if (lower == "zip") return ArchiveFormat::Zip;
  if (lower == "7z") return ArchiveFormat::SevenZip;
  return std::nullopt;
}

std::optional<ArchiveFormat> archive_format(std::string_view path) {
  const auto extension = archive_extension(path);
  return extension ? archive_format_of_extension(*extension) : std::nullopt;
}

std::string archive_root(std::uint64_t number) { return "/ARCHIVE/" + std::to_string(number); }

Result<ArchiveIndex> read_archive_directory(const std::string& path) {
  const auto format = archive_format(path);
  if (!format) return fail(tr(BROWSE_UNSUPPORTED));
  ArchiveIndexBuilder entries;
  {
    auto reader = open_reader(path, *format);
    if (!reader) return fail(std::move(reader.error()));
    // Room for every record at once: growing into it would hold two copies beside the reader's own.
    if (*format == ArchiveFormat::Zip)
      if (const auto count = zip_entry_count(reader->file.get())) entries.reserve(*count);
    for (;;) {
      auto entry = next_entry(*reader);
      if (!entry) return fail(std::move(entry.error()));
      if (*entry == nullptr) break;
      std::string stored = stored_name(*entry);
      std::string name = listed_name(stored, name_separators(*entry));
      if (name.empty()) continue;
      const bool is_dir = is_folder_entry(*entry, stored);
      std::uint64_t size = archive_entry_size_is_set(*entry) && !is_dir
                               ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(*entry), 0))
                               : 0;
      // A link is written out as a file holding its target's text: it is listed at that size.
      if (archive_entry_filetype(*entry) == AE_IFLNK)
        if (const char* target = archive_entry_symlink(*entry)) size = std::string_view(target).size();
      entries.add({std::move(name), size, entry_time(*entry), is_dir, std::move(stored)});
    }
  }
  // Trimmed once the reader's own records are gone.
  return entries.take();
}

std::string archive_lookup_name(const ArchiveView& view, std::string_view inner) {
  const auto found = find_file(view.entries, inner);
  return found ? lookup_name(view.entries, *found) : std::string(inner);
}

namespace {

// The reader placed at the data of the entry stored as `name`.
Result<archive_entry*> find_entry(Reader& reader, const std::string& name) {
  for (;;) {
    auto entry = next_entry(reader);
    if (!entry) return fail(std::move(entry.error()));
    if (*entry == nullptr) return fail(reader.format == ArchiveFormat::Zip ? NOT_FOUND : "file not found in archive");
    if (stored_name(*entry) != name) continue;
    if (auto refusal = encrypted_refusal(reader, *entry)) return fail(std::move(*refusal));
    return *entry;
  }
}

Result<Reader> open_for_entry(const std::string& archive) {
  const auto format = archive_format(archive);
  if (!format) return fail(tr(UNSUPPORTED_FORMAT));
  return open_reader(archive, *format);
}

}  // namespace

Result<Copied> copy_entry_to(const std::string& archive, const std::string& name, int fd,
                             const CancelCheck& cancelled) {
  auto reader = open_for_entry(archive);
  if (!reader) return fail(std::move(reader.error()));
  auto entry = find_entry(*reader, name);
  if (!entry) return fail(std::move(entry.error()));
  return copy_entry_data(*reader, *entry, fd, cancelled);
}

}  // namespace bl
