#include "archive/internal.h"
#include "core/format.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "core/utf8.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <unordered_set>

namespace bl {
using namespace archive_detail;

namespace {

constexpr Text HEADER_NOT_FOUND{"Damaged 7-Zip archive: its header could not be found",
                                "Archive 7-Zip endommagee : son en-tete est introuvable"};
constexpr Text ONE_VOLUME{"This is one volume of an archive split into several",
                          "Ceci est un volume d'une archive en plusieurs parties"};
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

}  // namespace

namespace archive_detail {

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

namespace {

la_ssize_t window_read(struct archive* a, void* data, const void** block) {
  auto& window = *static_cast<FileWindow*>(data);
  const std::uint64_t left = window.end - window.begin - std::min(window.at, window.end - window.begin);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, window.next_read));
  window.next_read = std::min(window.next_read * 2, window.buffer.size());
  for (;;) {
    const ssize_t got = ::pread(window.fd, window.buffer.data(), want, static_cast<off_t>(window.begin + window.at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      archive_set_error(a, errno, "%s", os_error_text(errno).c_str());
      return -1;
    }
    window.at += static_cast<std::uint64_t>(got);
    *block = window.buffer.data();
    return got;
  }
}

la_int64_t window_seek(struct archive*, void* data, la_int64_t offset, int whence) {
  auto& window = *static_cast<FileWindow*>(data);
  const auto size = static_cast<la_int64_t>(window.end - window.begin);
  const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(window.at) : size;
  if (base + offset < 0) return ARCHIVE_FATAL;
  window.at = static_cast<std::uint64_t>(base + offset);
  window.next_read = FileWindow::FIRST_READ;
  return base + offset;
}

la_int64_t window_skip(struct archive* a, void* data, la_int64_t request) {
  auto& window = *static_cast<FileWindow*>(data);
  const auto left = static_cast<la_int64_t>(window.end - window.begin - std::min(window.at, window.end - window.begin));
  return window_seek(a, data, std::min(request, left), SEEK_CUR) < 0 ? 0 : std::min(request, left);
}

// A name's bytes with "\\" as "/" and without trailing "/": what the reader may make of a
// name (it turns some "\\" into "/" and ends a folder's name with "/") still matches.
std::string comparable(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '\\', '/');
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::uint32_t name_key(std::string_view name) {
  std::uint32_t key = 2166136261u;  // FNV-1a
  for (const char c : comparable(name)) key = (key ^ static_cast<unsigned char>(c)) * 16777619u;
  return key;
}

// Every record of the directory in local header order, the order the directory reader gives
// entries in; none when the records cannot be walked.
std::optional<std::uint64_t> learn_directory(Reader& reader, const ZipEnd& end) {
  struct Walked {
    EntrySpan span;
    KnownEntry entry;
    std::size_t record;
  };
  std::vector<Walked> walked;
  std::unordered_map<std::size_t, std::string> unix_names;  // by directory position
  const auto count = walk_central_directory(reader.file.get(), end, [&](const CentralRecord& record) {
    // The reader turns a Unix name's "\\" into "/", and gives no name flagged UTF-8 that is not.
    if (unix_host(record.host) && (record.name.find('\\') != std::string_view::npos ||
                                   (record.utf8 && !valid_utf8(record.name))))
      unix_names.emplace(walked.size(), record.name);
    const EntrySpan span = record.header ? entry_span(record) : EntrySpan{UINT64_MAX, UINT64_MAX};
    walked.push_back({span, {name_key(record.name), record.host}, walked.size()});
    reader.directory_name_bytes += record.name.size();
    return true;
  });
  if (!count) return count;
  std::ranges::stable_sort(walked, {}, [](const Walked& w) { return w.span.header; });
  std::vector<EntrySpan> spans;
  std::vector<std::uint32_t> keys;
  spans.reserve(walked.size());
  keys.reserve(walked.size());
  for (const Walked& w : walked) {
    if (w.span.header != UINT64_MAX) spans.push_back(w.span);
    keys.push_back(w.entry.name_key);
  }
  const std::vector<bool> overlaps = overlapping_spans(spans);
  std::ranges::sort(keys);
  reader.known.reserve(walked.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    Walked& w = walked[i];
    const std::size_t position = reader.known.size();
    if (auto name = unix_names.find(w.record); name != unix_names.end())
      reader.unix_names.emplace(position, std::move(name->second));
    if (w.span.header != UINT64_MAX) w.entry.overlaps = overlaps[i];
    const auto same = std::ranges::equal_range(keys, w.entry.name_key);
    w.entry.shared_name = same.size() > 1 && w.span.header != UINT64_MAX;
    if (w.entry.shared_name) reader.shared_name_headers.emplace(position, w.span.header);
    reader.known.push_back(w.entry);
  }
  return count;
}

}  // namespace

Result<Reader> open_reader(const std::string& path, ArchiveFormat format, ZipReading reading, std::uint64_t from) {
  Reader reader;
  reader.format = format;
  reader.file = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reader.file) return fail(os_error_text(errno));
  reader.handle.reset(archive_read_new());
  if (!reader.handle) return fail(os_error_text(ENOMEM));
  struct archive* a = reader.get();
  if (format == ArchiveFormat::SevenZip) {
    archive_read_support_format_7zip(a);
    if (archive_read_open_fd(a, reader.file.get(), 256 * 1024) != ARCHIVE_OK) return fail(reader_error(reader));
    return reader;
  }
  struct stat st {};
  if (::fstat(reader.file.get(), &st) != 0) return fail(os_error_text(errno));
  reader.window = std::make_unique<FileWindow>();
  reader.window->fd = reader.file.get();
  reader.window->begin = std::min<std::uint64_t>(from, static_cast<std::uint64_t>(st.st_size));
  reader.window->end = static_cast<std::uint64_t>(st.st_size);
  // Only through the central directory: a zip without one (cut short, say) is refused rather
  // than read as far as its local headers go. The one record a zip without entries holds is
  // beyond the directory reader, so such a file goes to the streaming reader.
  if (reading == ZipReading::Directory && !starts_with_end_record(reader.file.get())) {
    archive_read_support_format_zip_seekable(a);
    // The directory reader looks for the end record in the last 16 KiB only: the window ends
    // with the record, so a longer comment hides nothing.
    if (const auto end = find_zip_end(reader.file.get())) {
      reader.window->begin = end->start;  // the reader sees the archive's own offsets
      reader.window->end = end->archive_end;
      reader.directory_entries = learn_directory(reader, *end).value_or(end->count);
    }
  } else {
    archive_read_support_format_zip_streamable(a);
  }
  archive_read_set_callback_data(a, reader.window.get());
  archive_read_set_read_callback(a, window_read);
  archive_read_set_seek_callback(a, window_seek);
  archive_read_set_skip_callback(a, window_skip);
  if (archive_read_open1(a) != ARCHIVE_OK) return fail(reader_error(reader));
  return reader;
}

std::string reader_error(const Reader& reader) {
  struct archive* a = reader.get();
  const char* text = archive_error_string(a);
  std::string detail = text != nullptr ? text : "unknown error";
  if (reader.format == ArchiveFormat::SevenZip) return seven_zip_start_problem(reader).value_or(detail);
  const int number = archive_errno(a);
  if (detail.find("nsupported") != std::string::npos || detail.find("assphrase") != std::string::npos)
    return "unsupported Zip archive: " + detail;
  if (number > 0 && number != EILSEQ)  // libarchive's format errors carry EILSEQ
    return "i/o error: " + os_error_text(number);
  return "invalid Zip archive: " + detail;
}

std::optional<std::string> seven_zip_start_problem(const Reader& reader) {
  constexpr std::size_t START = 32;  // signature, version, CRC, and the next header's offset, size, CRC
  unsigned char start[START];
  struct stat st {};
  if (reader.format != ArchiveFormat::SevenZip || ::fstat(reader.file.get(), &st) != 0 ||
      ::pread(reader.file.get(), start, START, 0) != static_cast<ssize_t>(START) ||
      std::string_view(reinterpret_cast<const char*>(start), 6) != std::string_view("7z\xBC\xAF\x27\x1C", 6))
    return std::nullopt;
  const auto field = [&](std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = value << 8 | start[at + i];
    return value;
  };
  const std::uint64_t offset = field(12), size = field(20), file_size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return file_size > START ? std::optional(tr(HEADER_NOT_FOUND)) : std::nullopt;
  if (offset > file_size || size > file_size || START + offset + size > file_size) return tr(ONE_VOLUME);
  return std::nullopt;
}

bool directory_disagrees(const Reader& reader) {
  return reader.format == ArchiveFormat::Zip && reader.directory_entries &&
         reader.entries_read != *reader.directory_entries;
}

Result<archive_entry*> next_entry(Reader& reader) {
  archive_entry* entry = nullptr;
  const int r = archive_read_next_header(reader.get(), &entry);
  if (r == ARCHIVE_EOF) return nullptr;
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
    ++reader.entries_read;
    return entry;
  }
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

// The reader's name by the rule for every host but Unix.
EntryName reader_name(archive_entry* entry) {
  if (const auto legacy = legacy_name(entry)) return {from_cp437(*legacy), Separators::SlashOnly};
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return {utf8, Separators::SlashAndBackslash};
  const char* raw = archive_entry_pathname(entry);
  return {raw != nullptr ? raw : "", Separators::SlashAndBackslash};
}

}  // namespace

namespace {

// The record the directory reader's current entry is, by its position; none when the reader
// gave another entry there (it dropped or added one) or reads no directory.
const KnownEntry* known_entry(const Reader& reader, archive_entry* entry) {
  const std::size_t position = reader.entries_read - 1;
  if (position >= reader.known.size()) return nullptr;
  const KnownEntry& known = reader.known[position];
  const char* raw = archive_entry_pathname(entry);
  const auto unix_name = reader.unix_names.find(position);
  // A name the reader could not give (flagged UTF-8 but not) is the record's own.
  if (raw == nullptr && unix_name != reader.unix_names.end()) return &known;
  return name_key(raw != nullptr ? raw : "") == known.name_key ? &known : nullptr;
}

}  // namespace

EntryName entry_name(const Reader& reader, archive_entry* entry) {
  const KnownEntry* known = known_entry(reader, entry);
  if (known != nullptr && unix_host(known->host)) {
    const auto unix_name = reader.unix_names.find(reader.entries_read - 1);
    if (unix_name != reader.unix_names.end()) return {unix_name->second, Separators::SlashOnly};
    const char* raw = archive_entry_pathname(entry);
    return {raw != nullptr ? raw : "", Separators::SlashOnly};
  }
  return reader_name(entry);
}

std::string entry_key(const Reader& reader, archive_entry* entry) {
  std::string key = entry_name(reader, entry).stored;
  const KnownEntry* known = known_entry(reader, entry);
  if (known != nullptr && known->shared_name) {
    key += '\0';
    key += std::to_string(reader.shared_name_headers.at(reader.entries_read - 1));
  }
  return key;
}

std::string overlapping_entry(std::string_view name) {
  return fmt::format(fmt::runtime(tr(OVERLAPPING_ENTRY)), display_text(name));
}

namespace {

// Whether a record names the entry stored as `stored`, by the rule entry_name applies to the
// record's own host.
bool record_names(const CentralRecord& record, std::string_view stored) {
  if (unix_host(record.host)) return record.name == stored;
  const bool utf8 = record.utf8 || valid_utf8(record.name);
  return comparable(utf8 ? std::string(record.name) : from_cp437(record.name)) == comparable(stored);
}

// A lookup name split into the stored name and the local header it holds, if any.
struct LookupName {
  std::string_view stored;
  std::optional<std::uint64_t> header;
};
LookupName split_key(std::string_view key) {
  const std::size_t nul = key.find('\0');
  if (nul == std::string_view::npos) return {key, std::nullopt};
  std::uint64_t header = 0;
  for (const char c : key.substr(nul + 1)) header = header * 10 + static_cast<std::uint64_t>(c - '0');
  return {key.substr(0, nul), header};
}

// The methods whose stream tells where it ends, so that the streaming reader needs no size.
bool ends_itself(std::uint16_t method) { return method == 8; }

// Whether the streaming reader finds the end of an entry whose sizes stand in a data descriptor
// alone: a method whose stream ends itself, or stored data followed by a descriptor that opens
// with its signature and the record's CRC, which the reader looks for.
bool streamable(int fd, const CentralRecord& record) {
  if (!record.descriptor || ends_itself(record.method)) return true;
  if (record.method != 0) return false;
  unsigned char local[30];
  if (::pread(fd, local, sizeof local, static_cast<off_t>(*record.header)) != static_cast<ssize_t>(sizeof local))
    return false;
  const std::uint64_t names = static_cast<std::uint64_t>(local[26] | local[27] << 8) + (local[28] | local[29] << 8);
  unsigned char descriptor[8];
  if (::pread(fd, descriptor, sizeof descriptor,
              static_cast<off_t>(*record.header + sizeof local + names + record.compressed)) !=
      static_cast<ssize_t>(sizeof descriptor))
    return false;
  const std::uint32_t crc = static_cast<std::uint32_t>(descriptor[4] | descriptor[5] << 8 | descriptor[6] << 16) |
                            static_cast<std::uint32_t>(descriptor[7]) << 24;
  return std::string_view(reinterpret_cast<const char*>(descriptor), 4) == std::string_view("PK\x07\x08", 4) &&
         crc == record.crc;
}

}  // namespace

std::unordered_map<std::string, EntryHeader> zip_headers(int fd, const std::vector<std::string>& keys) {
  std::unordered_map<std::string, EntryHeader> found;
  const auto end = find_zip_end(fd);
  if (!end || keys.empty()) return found;
  std::unordered_map<std::string, std::vector<const std::string*>> by_comparable;
  std::unordered_set<std::size_t> sizes;  // most records are passed over by their size alone
  for (const std::string& key : keys) {
    std::string name = comparable(split_key(key).stored);
    sizes.insert(name.size());
    by_comparable[std::move(name)].push_back(&key);
  }
  // Every record's place, for the overlap check: a bomb's entries may lie anywhere.
  std::vector<EntrySpan> spans;
  walk_central_directory(fd, *end, [&](const CentralRecord& record) {
    if (!record.header) return true;
    spans.push_back(entry_span(record));
    const bool utf8 = record.utf8 || valid_utf8(record.name);
    if (utf8) {
      std::size_t size = record.name.size();
      while (size > 0 && (record.name[size - 1] == '/' || record.name[size - 1] == '\\')) --size;
      if (!sizes.contains(size)) return true;
    }
    // A CP437 name compares once decoded.
    const auto candidates = by_comparable.find(comparable(utf8 ? std::string(record.name) : from_cp437(record.name)));
    if (candidates == by_comparable.end()) return true;
    for (const std::string* key : candidates->second) {
      const LookupName lookup = split_key(*key);
      if ((lookup.header && *lookup.header != *record.header) || !record_names(record, lookup.stored)) continue;
      found.try_emplace(*key,
                        EntryHeader{.at = *record.header, .host = record.host, .streamable = streamable(fd, record)});
    }
    return true;
  });
  std::ranges::sort(spans, {}, &EntrySpan::header);
  const std::vector<bool> overlaps = overlapping_spans(spans);
  for (auto& [key, header] : found) {
    const auto at = std::ranges::equal_range(spans, header.at, {}, &EntrySpan::header);
    for (auto span = at.begin(); span != at.end(); ++span)
      header.overlaps = header.overlaps || overlaps[static_cast<std::size_t>(span - spans.begin())];
  }
  return found;
}

Result<archive_entry*> entry_at_header(Reader& reader, const EntryHeader& header, const std::string& key) {
  auto entry = next_entry(reader);
  if (!entry || *entry == nullptr) return entry;
  const std::string_view stored = split_key(key).stored;
  const char* raw = archive_entry_pathname(*entry);
  const std::string name = unix_host(header.host) ? std::string(raw != nullptr ? raw : "") : reader_name(*entry).stored;
  if (comparable(name) != comparable(stored) && !(raw == nullptr && unix_host(header.host))) return nullptr;
  if (header.overlaps) return fail(overlapping_entry(stored));
  if (auto refusal = entry_refusal(reader, *entry)) return fail(std::move(*refusal));
  return *entry;
}

bool is_folder_entry(archive_entry* entry, const EntryName& name) {
  const std::string& stored = name.stored;
  const bool separator_last = !stored.empty() && (stored.back() == '/' || (stored.back() == '\\' &&
                                                  name.separators == Separators::SlashAndBackslash));
  return archive_entry_filetype(entry) == AE_IFDIR || separator_last;
}

std::string listed_name(std::string_view stored, Separators separators) {
  std::string name;
  for (const std::string& part : components_after_prefix(stored, separators)) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

std::optional<std::string> entry_refusal(const Reader& reader, archive_entry* entry) {
  if (reader.format == ArchiveFormat::SevenZip) {
    if (!archive_entry_is_data_encrypted(entry)) return std::nullopt;
    return fmt::format(fmt::runtime(tr(ENCRYPTED_ENTRY)), display_text(entry_name(reader, entry).stored));
  }
  if (const KnownEntry* known = known_entry(reader, entry); known != nullptr && known->overlaps)
    return overlapping_entry(entry_name(reader, entry).stored);
  if (archive_entry_is_data_encrypted(entry)) return PASSWORD_REQUIRED;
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
  if (auto refusal = entry_refusal(reader, entry)) return fail(std::move(*refusal));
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

std::string unread_entries(std::uint64_t read, std::uint64_t held) {
  return fmt::format(fmt::runtime(tr(UNREAD_ENTRIES)), read, held);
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

namespace {

// Every entry the reader gives added (a nameless one is not listed).
Status list_entries(Reader& reader, ArchiveIndexBuilder& entries) {
  // Room for every record at once: growing into it would hold two copies beside the reader's own.
  entries.reserve(reader.known.size(), reader.directory_name_bytes);
  for (;;) {
    auto entry = next_entry(reader);
    if (!entry) return fail(std::move(entry.error()));
    if (*entry == nullptr) break;
    EntryName stored = entry_name(reader, *entry);
    std::string name = listed_name(stored.stored, stored.separators);
    if (name.empty()) continue;
    const bool is_dir = is_folder_entry(*entry, stored);
    std::string key = entry_key(reader, *entry);
    std::uint64_t size = archive_entry_size_is_set(*entry) && !is_dir
                             ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(*entry), 0))
                             : 0;
    // A link is written out as a file holding its target's text: it is listed at that size.
    if (archive_entry_filetype(*entry) == AE_IFLNK)
      if (const char* target = archive_entry_symlink(*entry)) size = std::string_view(target).size();
    entries.add({std::move(name), size, entry_time(*entry), is_dir, std::move(key)});
  }
  return {};
}

}  // namespace

Result<ArchiveIndex> read_archive_directory(const std::string& path) {
  const auto format = archive_format(path);
  if (!format) return fail(tr(BROWSE_UNSUPPORTED));
  ArchiveIndexBuilder entries;
  std::uint64_t count = 0;
  {
    auto reader = open_reader(path, *format);
    if (!reader) return fail(std::move(reader.error()));
    if (auto listed = list_entries(*reader, entries); !listed) return fail(std::move(listed.error()));
    if (reader->entries_read == 0)
      if (auto problem = seven_zip_start_problem(*reader)) return fail(std::move(*problem));
    count = reader->directory_entries.value_or(0);
    if (!directory_disagrees(*reader)) return entries.take();  // trimmed once the reader's records are gone
  }
  // The directory reader gave other entries than the directory holds (a record it could not
  // place, say): the local headers are read instead, as bsdtar does.
  entries = ArchiveIndexBuilder();
  auto streamed = open_reader(path, *format, ZipReading::Stream);
  if (!streamed) return fail(std::move(streamed.error()));
  if (auto listed = list_entries(*streamed, entries); !listed) return fail(std::move(listed.error()));
  ArchiveIndex index = entries.take();
  if (index.empty() && count > 0) return fail(unread_entries(0, count));
  return index;
}

std::optional<std::size_t> archive_file_record(const ArchiveView& view, std::string_view inner,
                                               std::optional<std::size_t> record) {
  const ArchiveIndex& index = view.entries;
  // A row's record counts only where it is a file named `inner`.
  if (record && *record < index.size() && !index.records[*record].is_dir &&
      path_below(index, *record, ArchiveIndex::ROOT) == inner)
    return record;
  return find_file(index, inner);
}

std::string archive_lookup_name(const ArchiveView& view, std::string_view inner, std::optional<std::size_t> record) {
  const auto found = archive_file_record(view, inner, record);
  return found ? lookup_name(view.entries, *found) : std::string(inner);
}

namespace {

// The reader placed at the data of the entry stored as `name`.
Result<archive_entry*> find_entry(Reader& reader, const std::string& name) {
  for (;;) {
    auto entry = next_entry(reader);
    if (!entry) return fail(std::move(entry.error()));
    if (*entry == nullptr) return fail(reader.format == ArchiveFormat::Zip ? NOT_FOUND : "file not found in archive");
    if (entry_key(reader, *entry) != name) continue;
    if (auto refusal = entry_refusal(reader, *entry)) return fail(std::move(*refusal));
    return *entry;
  }
}


}  // namespace

namespace {

// Starts `fd` again empty, for a read that begins over.
Status emptied(int fd) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
  return {};
}

// The entry read from its own local header alone, when the directory places it and the
// streaming reader can find its end; none when it is to be read through the directory. Any
// failure of that read leaves `fd` empty for the directory reader.
std::optional<Result<Copied>> copied_from_local_header(const std::string& archive, const std::string& name, int fd,
                                                       const CancelCheck& cancelled) {
  const Fd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail(os_error_text(errno));
  const auto headers = zip_headers(file.get(), {name});
  const auto header = headers.find(name);
  if (header == headers.end()) return std::nullopt;
  if (header->second.overlaps) return fail(overlapping_entry(split_key(name).stored));
  if (!header->second.streamable) return std::nullopt;
  auto alone = open_reader(archive, ArchiveFormat::Zip, ZipReading::Stream, header->second.at);
  if (!alone) return std::nullopt;
  auto entry = entry_at_header(*alone, header->second, name);
  if (entry && *entry == nullptr) return std::nullopt;
  if (!entry) return fail(std::move(entry.error()));  // an encrypted entry: the directory would say so too
  auto copied = copy_entry_data(*alone, *entry, fd, cancelled);
  if (copied) return copied;
  if (auto empty = emptied(fd); !empty) return fail(std::move(empty.error()));
  return std::nullopt;
}

}  // namespace

Result<Copied> copy_entry_to(const std::string& archive, const std::string& name, int fd,
                             const CancelCheck& cancelled) {
  const auto format = archive_format(archive);
  if (!format) return fail(tr(UNSUPPORTED_FORMAT));
  if (*format == ArchiveFormat::Zip)
    if (auto copied = copied_from_local_header(archive, name, fd, cancelled)) return std::move(*copied);
  auto reader = open_reader(archive, *format);
  if (!reader) return fail(std::move(reader.error()));
  auto entry = find_entry(*reader, name);
  if (!entry && directory_disagrees(*reader)) {
    auto streamed = open_reader(archive, ArchiveFormat::Zip, ZipReading::Stream);
    if (!streamed) return fail(std::move(streamed.error()));
    auto found = find_entry(*streamed, name);
    if (!found) return fail(std::move(found.error()));
    return copy_entry_data(*streamed, *found, fd, cancelled);
  }
  if (!entry) return fail(std::move(entry.error()));
  return copy_entry_data(*reader, *entry, fd, cancelled);
}

}  // namespace bl
