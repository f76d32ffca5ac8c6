// Shared pieces of the archive module: the libarchive reader, entry names, the descriptor-based
// writer that never follows a link below the destination, and the workers' common steps.
#pragma once
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bl::archive_detail {

inline constexpr const char* PASSWORD_REQUIRED = "unsupported Zip archive: Password required to decrypt file";
inline constexpr const char* NOT_FOUND = "specified file not found in archive";
inline constexpr const char* INVALID_CHECKSUM = "Invalid checksum";
inline constexpr Text UNSUPPORTED_FORMAT{"Unsupported archive format.", "Format d'archive non pris en charge."};
inline constexpr Text EXTRACT_TITLE{"Extraction in progress", "Extraction en cours"};
inline constexpr Text NOT_REGULAR{"Not a regular file", "Pas un fichier ordinaire"};
inline constexpr Text UNREAD_ENTRIES{"invalid Zip archive: {} of the {} entries its central directory holds could be read",
                                     "invalid Zip archive: {} des {} entrees de son repertoire central ont pu etre lues"};
// UNREAD_ENTRIES filled in.
std::string unread_entries(std::uint64_t read, std::uint64_t held);

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, reporting a failed close (written data may be lost).
  Status close();

 private:
  int fd_ = -1;
};

struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Where a zip's end record lies and what it says (the zip64 record's figures where it has one).
struct ZipEnd {
  std::uint64_t archive_end = 0;  // just after the end record: the comment after it is no part of the archive
  std::uint64_t count = 0;        // the records the end record claims
  std::uint64_t directory_size = 0;
  std::uint64_t directory_at = 0;  // in the file
  // Where the archive starts in the file: the size of data put before a zip64 archive whose
  // offsets do not count it (a program stub). Other offsets are the file's already.
  std::uint64_t start = 0;
};
// Searched for as far back as a comment can reach (64 KiB and the record); none when absent.
std::optional<ZipEnd> find_zip_end(int fd);

// One central-directory record, as the program's own walk reads it.
struct CentralRecord {
  std::optional<std::uint64_t> header;  // the local header's offset in the file
  std::uint8_t host = 0;                // "version made by": the system the entry was made on
  bool utf8 = false;                    // the name is flagged UTF-8
  bool descriptor = false;              // the local header leaves the sizes to a data descriptor
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;  // the data's size
  std::uint32_t attributes = 0;  // external: a DOS attribute byte, or a Unix mode above
  std::string_view name;         // its bytes
};
// Calls `each` (when given) with the records in directory order while it returns true. The
// number of records met; none when the first one is not where the end record says (data
// before the archive moved them).
std::optional<std::uint64_t> walk_central_directory(int fd, const ZipEnd& end,
                                                    const std::function<bool(const CentralRecord&)>& each);
// A Unix host keeps a name's bytes and its "\" (Info-ZIP's rule).
bool unix_host(std::uint8_t host);

// Where an entry lies: from its local header to the end of its data at the least (the local
// header's fixed part and the data; its names may make it longer).
struct EntrySpan {
  std::uint64_t header = 0;
  std::uint64_t data_end = 0;
};
inline EntrySpan entry_span(const CentralRecord& record) {
  return {*record.header, *record.header + 30 + record.compressed};
}
// For spans sorted by their header: whether each one's data overlap another's, which only a
// zip bomb's entries do (one deflate stream inflated by many).
std::vector<bool> overlapping_spans(std::span<const EntrySpan> spans);
inline constexpr Text OVERLAPPING_ENTRY{"{} overlaps another entry (possible zip bomb)",
                                        "{} chevauche une autre entree (bombe zip possible)"};
std::string overlapping_entry(std::string_view name);

// A byte range of the archive file that libarchive sees as the whole file.
struct FileWindow {
  int fd = -1;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t at = 0;  // from `begin`
  // The next read's size: small after a seek, since the directory reader seeks to every local
  // header and reads a few dozen bytes there, then doubling while reads follow each other.
  static constexpr std::size_t FIRST_READ = 4096;
  std::size_t next_read = FIRST_READ;
  std::vector<char> buffer = std::vector<char>(256 * 1024);
};

// What the program's own walk knows of each entry a zip's directory reader gives.
struct KnownEntry {
  std::uint32_t name_key = 0;  // checks that the reader's entry is this record
  std::uint8_t host = 0;
  bool overlaps = false;     // its data overlap another entry's
  bool shared_name = false;  // another record's name reads the same: its lookup name holds its header
};

// One pass over an archive file opened by us (so a failed open gives the system's text).
struct Reader {
  ArchiveFormat format = ArchiveFormat::Zip;
  Fd file;
  std::unique_ptr<FileWindow> window;
  std::unique_ptr<struct archive, ReaderFree> handle;
  // A zip read through its directory: the records in local header order, the order the reader
  // gives its entries in, and the Unix names holding a "\" by that position (the reader turns
  // their "\" into "/").
  std::vector<KnownEntry> known;
  std::unordered_map<std::size_t, std::string> unix_names;
  std::unordered_map<std::size_t, std::uint64_t> shared_name_headers;  // by that position
  // The entries a zip's directory holds: its records counted where the end record places them,
  // else the end record's own figure; none without an end record.
  std::optional<std::uint64_t> directory_entries;
  std::uint64_t directory_name_bytes = 0;  // the records' names together
  std::size_t entries_read = 0;
  struct archive* get() const { return handle.get(); }
};

// How a zip is read: through its central directory (the archive's own end, a comment of any
// length left out), or streamed from its local headers on, from `from` (one entry's header).
enum class ZipReading { Directory, Stream };

Result<Reader> open_reader(const std::string& path, ArchiveFormat format, ZipReading reading = ZipReading::Directory,
                           std::uint64_t from = 0);

// The reader's last failure in this program's words: zip texts carry the "i/o error: ",
// "invalid Zip archive: " or "unsupported Zip archive: " prefix, 7z texts are libarchive's, or
// what its start header says is wrong.
std::string reader_error(const Reader& reader);

// What a 7z's start header says is wrong with it, which libarchive reads as an empty archive or
// an unknown error: a header that lies past the file's end (one volume of several), or none
// in a file that holds more than the start header.
std::optional<std::string> seven_zip_start_problem(const Reader& reader);

// Whether a zip's directory reader, at its end, gave another number of entries than the
// directory holds: then the streaming reader is to be asked, as bsdtar does.
bool directory_disagrees(const Reader& reader);

// The next header; none at the end. A failure carries the reader's text.
Result<archive_entry*> next_entry(Reader& reader);

// The current entry's stored name and how it splits. An entry made on a Unix host keeps its
// bytes and its "\\" ("/" alone separates); any other keeps the reader's name in UTF-8, a name
// neither flagged nor valid UTF-8 decoded from CP437 (the zip format's own charset for such
// names), split at "/" alone, and at "/" and "\\" otherwise.
struct EntryName {
  std::string stored;
  Separators separators = Separators::SlashAndBackslash;
};
EntryName entry_name(const Reader& reader, archive_entry* entry);

// The name a row looks its entry up by: the stored name, followed by a NUL (no stored name holds
// one) and the local header's offset where another record's name reads the same.
std::string entry_key(const Reader& reader, archive_entry* entry);

// Where a zip entry's local header lies, and what its record says of it.
struct EntryHeader {
  std::uint64_t at = 0;
  std::uint8_t host = 0;
  bool overlaps = false;  // its data overlap another entry's
  // The streaming reader finds where its data end: the local header holds the sizes, the
  // method's stream ends itself (deflate), or stored data end at a descriptor's signature.
  bool streamable = true;
};
// For each lookup name (entry_key), the local header of the first record that entry_name's rule,
// by that record's own host, gives that name (or the record at the header the name holds), found
// in the central directory without reading any local header.
std::unordered_map<std::string, EntryHeader> zip_headers(int fd, const std::vector<std::string>& keys);
// The first entry of a reader streaming from `header` (opened with ZipReading::Stream from
// header.at), placed at its data; nullptr when it holds another entry than `key` names (the
// archive changed since it was listed). An entry overlapping another is refused.
Result<archive_entry*> entry_at_header(Reader& reader, const EntryHeader& header, const std::string& key);
bool is_folder_entry(archive_entry* entry, const EntryName& name);
// The one splitting of entry names that the guards, the listing and every writer share: "/"
// and "\" both separate, empty and "." components are dropped, ".." is kept for the guard.
std::vector<std::string> entry_components(std::string_view name,
                                          Separators separators = Separators::SlashAndBackslash);
// The components after a share, long-path or device prefix, which is dropped.
std::vector<std::string> components_after_prefix(std::string_view stored, Separators separators);
// The 7z guard: none when the name is rooted (a separator first, so any prefix) or a component
// is "..".
std::optional<std::vector<std::string>> seven_zip_components(std::string_view stored);
// The components_after_prefix of the stored name joined with "/", the one rule the listing and
// every extraction share; empty for a name of separators only.
std::string listed_name(std::string_view stored, Separators separators);

// The refusal of an encrypted zip entry, or of one whose data overlap another entry's in the
// directory, known before anything is written for it.
std::optional<std::string> entry_refusal(const Reader& reader, archive_entry* entry);
inline constexpr Text ENCRYPTED_ENTRY{"{} is encrypted (a password is needed)",
                                      "{} est chiffre (un mot de passe est necessaire)"};

// Streams the current entry's data into `fd`: links give their target as the file's content;
// a CRC mismatch ("Invalid checksum" for zip) or a read or write failure give their text.
Result<Copied> copy_entry_data(Reader& reader, archive_entry* entry, int fd, const CancelCheck& cancelled);

// FromArchive sets the access and modification times, only for an entry with data that
// stores all three of its times (the whole-archive 7z rule).
enum class EntryTimes { None, FromArchive };

// The destination's descriptor and the folder of the last file written below it, kept open
// while that folder's entries come: each folder is made and opened once per run of entries.
class OutputTree {
 public:
  explicit OutputTree(Fd root) : root_(std::move(root)) {}
  int root() const { return root_.get(); }
  // The folder `parts` names, made with its missing parents, links refused on the way; valid
  // until the next call.
  Result<int> folder(std::span<const std::string> parts);

 private:
  Fd root_;
  std::vector<std::string> last_parts_;
  Fd last_;
};

// The tree below `destination`, made with its missing parents.
Result<OutputTree> open_output_tree(const std::string& destination);

// The current entry written to the file `parts` names below the tree (see create_output_file);
// the file takes its name only once whole, so a failure or a cancel leaves what was there.
Result<Copied> write_entry_file(Reader& reader, archive_entry* entry, OutputTree& tree,
                                std::span<const std::string> parts, EntryTimes times, const CancelCheck& cancelled);

// Components of `path` split at "/": "." dropped, each ".." removing the one before it.
std::vector<std::string> reduced_components(std::string_view path);

// A folder descriptor, `destination` made with its missing parents when `create` is set.
Result<Fd> open_destination(const std::string& destination, bool create);
// Walks `parts` below `root` without following links, making the missing folders, and
// returns the last one's descriptor (`root` again for no parts); refuses parts that are not plain.
Result<Fd> make_folders(int root, std::span<const std::string> parts);

// Ok when nothing or a regular file is at `name` (which a commit may replace); else why not.
Status replaceable(int folder, const std::string& name);

// Whether a commit takes the place of a file already at the name, or leaves it there.
enum class Replace { Yes, No };

// A file written without a name in its folder (O_TMPFILE; a hidden sibling where the file
// system has none) that gets its name only when committed; dropped before that, nothing of it
// stays, even when the process is killed. The folder descriptor must outlive it.
class PendingFile {
 public:
  PendingFile(int folder, std::string name, Fd file, std::string temp);
  PendingFile(PendingFile&&) noexcept = default;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();
  int get() const { return file_.get(); }
  // Gives the file its name and closes it. Replace::Yes takes the place of a regular file of
  // that name (anything else is refused); Replace::No leaves one there and drops this file.
  Status commit(Replace replace);

 private:
  Status link_in(Replace replace);
  Status flush_before_replacing() const;
  int folder_;
  std::string name_;
  Fd file_;
  std::string temp_;  // the hidden sibling's name, when the file system has no O_TMPFILE
};

// A pending file to be named `name` in the open folder `folder`.
Result<PendingFile> create_pending_file(int folder, std::string name);

// The file `parts` names below the tree, its folders made on the way; a link anywhere on the
// way is refused, and so is anything at the name but a regular file (a FIFO, a device, a link),
// and so are parts that are not plain.
Result<PendingFile> create_output_file(OutputTree& tree, std::span<const std::string> parts);

// Runs a worker body; anything thrown still ends the job with an Error and Finished.
void run_guarded(const Sender<ProgressMessage>& progress, const std::function<void()>& body);

std::string join_parts(std::string_view destination, std::span<const std::string> parts);

}  // namespace bl::archive_detail
