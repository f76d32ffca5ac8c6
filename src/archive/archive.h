// Owns: browsed archives' records; reading zip and 7z directories and single entries; the
// extraction jobs (selected entries, whole archives) and the entry-path guard; ZIP creation.
// Does not: touch tabs, the App record or the queue (src/app builds requests and enqueues jobs).
#pragma once
#include "briskops/job.h"
#include "core/result.h"
#include "core/text.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bl {

// One entry with its full names: what an index is built from and gives back.
struct ArchiveEntry {
  std::string name;  // full inner path, "/" between components, no leading or trailing "/"
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // Windows file time
  bool is_dir = false;
  // The name as the reader gives it; reading and extracting look the entry up by it. Empty
  // means the same as `name`.
  std::string stored = {};
};

// An archive's directory with each name kept once: an entry holds its last component and the
// index of its folder, a folder likewise, all components in one arena; a full name is built
// when asked. A million entries would otherwise hold a million full paths. Names split at every
// "/", so that the components joined again give the full name back byte for byte.
struct ArchiveIndex {
  // Eight bytes: a million records are 32 MB.
  struct Name {
    std::uint64_t at : 40 = 0;  // in `names`
    std::uint64_t size : 24 = 0;
  };
  struct Folder {
    Name name;
    std::uint32_t parent = 0;
  };
  static constexpr std::int64_t NO_TIME = INT64_MIN;
  struct Record {
    std::uint64_t size = 0;
    std::int64_t modified = NO_TIME;  // Windows file time
    Name name;
    std::uint32_t folder = 0;
    bool is_dir = false;
  };
  static constexpr std::uint32_t ROOT = 0;

  std::string names;
  std::vector<Folder> folders{Folder{}};  // the root first; a folder comes after its parent
  std::vector<Record> records;            // in archive order
  // The stored names that differ from the full name, by record index, ascending.
  std::vector<std::pair<std::size_t, std::string>> stored;

  ArchiveIndex() = default;
  ArchiveIndex(std::initializer_list<ArchiveEntry> entries);
  ArchiveIndex(const std::vector<ArchiveEntry>& entries);
  std::size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }
  // The entry at `index`, its full names built.
  ArchiveEntry at(std::size_t index) const;
};

// Adds entries in archive order, each folder of their names made once. A component longer
// than 16 MiB, or more names than the arena holds, throw std::length_error.
class ArchiveIndexBuilder {
 public:
  // Room for `records` entries and `name_bytes` of names at once, when the counts are known.
  void reserve(std::size_t records, std::size_t name_bytes = 0);
  void add(const ArchiveEntry& entry);
  ArchiveIndex take();

 private:
  std::uint32_t child_folder(std::uint32_t parent, std::string_view name);
  ArchiveIndex::Name keep(std::string_view name);
  ArchiveIndex index_;
  std::unordered_map<std::string, std::uint32_t> folder_by_key_;  // parent index and name
};

std::string_view name_text(const ArchiveIndex& index, ArchiveIndex::Name name);
inline std::optional<std::int64_t> modified_time(const ArchiveIndex::Record& record) {
  return record.modified != ArchiveIndex::NO_TIME ? std::optional(record.modified) : std::nullopt;
}
// The path of `record` below `folder` ("x/y" for the record a/x/y below a), the full name for
// the root; `folder` must hold it, directly or further down.
std::string path_below(const ArchiveIndex& index, std::size_t record, std::uint32_t folder);
// The name reading and extracting look `record` up by.
std::string lookup_name(const ArchiveIndex& index, std::size_t record);
// The child folder of `parent` named `name`; none when no entry lies there.
std::optional<std::uint32_t> child_folder(const ArchiveIndex& index, std::uint32_t parent, std::string_view name);
// The folder the full name `inner` names ("" the root); none when no entry lies there.
std::optional<std::uint32_t> find_folder(const ArchiveIndex& index, std::string_view inner);
// The first file record whose full name is `inner`.
std::optional<std::size_t> find_file(const ArchiveIndex& index, std::string_view inner);

// The archive part of a tab.
struct ArchiveView {
  std::string archive_path;  // the archive file on the local disk
  std::string root;          // pseudo-path /ARCHIVE/<n>
  ArchiveIndex entries;
};

enum class ArchiveFormat { Zip, SevenZip };

// The text after the last "." of the last component, lower-cased (invalid bytes become
// U+FFFD); none for a name without ".", a name whose only "." comes first, and "..".
std::optional<std::string> archive_extension(std::string_view path);
// Zip or 7z by the extension alone, ignoring case; the contents are never looked at.
std::optional<ArchiveFormat> archive_format(std::string_view path);
// The format an extension (the text after the dot) names, ignoring case.
std::optional<ArchiveFormat> archive_format_of_extension(std::string_view extension);
// The pseudo-root of the archive numbered `number`: "/ARCHIVE/<number>".
std::string archive_root(std::uint64_t number);

// The whole directory in archive order; the first failure gives its text and no entries.
// An encrypted zip entry is listed; only reading its data is refused.
Result<ArchiveIndex> read_archive_directory(const std::string& path);

// The name reading and extracting look `entry` up by.
inline const std::string& lookup_name(const ArchiveEntry& entry) {
  return entry.stored.empty() ? entry.name : entry.stored;
}

// The file record the listing shows at `inner`: `record`, the one a row carries, when it is a
// file record of that name (entries of one name each have their row), else the first of that
// name; none when no file entry has it.
std::optional<std::size_t> archive_file_record(const ArchiveView& view, std::string_view inner,
                                               std::optional<std::size_t> record = {});
// The name to look up the file entry archive_file_record finds (its stored name), or `inner`
// itself when there is none.
std::string archive_lookup_name(const ArchiveView& view, std::string_view inner,
                                std::optional<std::size_t> record = {});

// Asked between blocks of an entry's data; true stops the copy.
using CancelCheck = std::function<bool()>;
enum class Copied { Whole, Cancelled };

// The entry whose stored name is `name` streamed into `fd`, never held whole in memory; a
// link gives its target's text. A zip entry is found in the central directory and read from
// its own local header alone.
Result<Copied> copy_entry_to(const std::string& archive, const std::string& name, int fd,
                             const CancelCheck& cancelled = {});

inline constexpr Text CANNOT_OPEN_ARCHIVE{"Cannot open the archive", "Ouverture de l'archive impossible"};
inline constexpr Text CANNOT_EXTRACT{"Cannot extract", "Extraction impossible"};
inline constexpr Text UNSAFE_ENTRY{"Unsafe entry path (ignored).", "Chemin d'entree non sur (ignore)."};

// ---- extraction of selected entries ----
struct ExtractItem {
  std::string inner_path;  // the entry's stored name (see archive_lookup_name); for a folder, its path
  std::string target;      // the file or folder to create
  bool is_dir = false;     // a folder to create; nothing is read for it
  std::uint64_t size = 0;  // the listed size, for the progress
};

struct ExtractRequest {
  std::string archive;
  std::string destination;  // every target must lie below it
  std::vector<ExtractItem> items;
};

// "Extract to {}" / "Extraire vers {}" in the current language.
std::string extract_label(std::string_view destination);

// Writes each file item's entry to its target and makes the folder items. A target outside
// `destination` is refused; the written path is the reduced one, reached without following
// links, so a link already in the destination cannot lead outside it either.
void extract_selected_worker(Sender<ProgressMessage> progress, Receiver<JobControl> control, ExtractRequest request);
// The request is built first, on the job's worker: the items of thousands of selected rows
// take longer than a frame to gather.
Job start_extract_job(std::function<ExtractRequest()> build_request);

// ---- whole-archive extraction ----
// Which bytes split a stored name: "/" and "\", or "/" alone in a name decoded from a legacy
// charset, whose double-byte characters may end in the byte of "\" (CP932, Big5, GBK).
enum class Separators { SlashAndBackslash, SlashOnly };

// The components, below the destination, a zip entry name is written to ("/etc/x" -> etc, x;
// "a/../b" -> b; a share, long-path or device prefix dropped), or none when it would leave the
// destination ("../b", "\\?\C:\../b") or holds a NUL. "/" and "\" both separate, always.
std::optional<std::vector<std::string>> enclosed_name(std::string_view stored,
                                                      Separators separators = Separators::SlashAndBackslash);

// "Extract here": the folder beside the archive named after its stem ("archive" without
// one), then "stem (2)", "stem (3)", ... while `exists` says the name is taken. None when the
// archive path has no parent folder.
std::optional<std::string> extract_here_destination(std::string_view archive,
                                                    const std::function<bool(const std::string&)>& exists);

void extract_archive_worker(Sender<ProgressMessage> progress, Receiver<JobControl> control, std::string archive,
                            std::string destination);
Job start_extract_archive_job(std::string archive, std::string destination);

// ---- ZIP creation ----
// One entry of an archive being written: built as the walk meets it, never kept in a list.
struct ZipItem {
  std::string source;
  std::string entry_name;  // components joined with "/" as their bytes; a folder's ends with "/"
  bool is_folder = false;
  // Found inside a selected folder: a link there is stored as a link, never followed.
  bool walked = false;
};

inline constexpr Text CREATE_ZIP_TITLE{"Create a ZIP archive", "Creer une archive ZIP"};
inline constexpr Text COMPRESS_REFUSED{"Compression works on local folders only.",
                                       "La compression ne fonctionne que sur des dossiers locaux."};

// `stem` and `suffix`, then "stem (2)suffix", "stem (3)suffix", ... while `taken` says so.
std::string free_numbered_name(std::string_view stem, std::string_view suffix,
                               const std::function<bool(const std::string&)>& taken);
// "{stem}.zip" for one target, "archive.zip" for several or for a target without a name; the
// next free numbered name while `taken` says the name is used (a target itself is one).
std::string proposed_zip_name(const std::vector<std::string>& targets,
                              const std::function<bool(const std::string&)>& taken = {});
// "Compress to {}" / "Compresser vers {}" in the current language.
std::string compress_label(std::string_view archive);

// Writes the archive with every entry stamped `entry_time`: every target under its own name at
// the top, each folder before its contents, names stored as their bytes (flagged UTF-8 only
// when they are). The archive is written unnamed and takes its name only once whole, so a
// failure, a kill or a full disk leaves any earlier archive as it was; an archive that is one
// of the targets is refused. What a walk cannot read costs its own item. A source that is
// neither a regular file nor a link (a FIFO, a device) costs its own item only and is never
// opened in a way that can block. A source that fails while being read, or a cancel inside
// one, ends the job without an archive, so no entry is ever cut short.
void zip_create_worker(Sender<ProgressMessage> progress, Receiver<JobControl> control,
                       std::vector<std::string> targets, std::string archive, std::time_t entry_time);
Job start_compress_job(std::vector<std::string> targets, std::string archive);

}  // namespace bl

