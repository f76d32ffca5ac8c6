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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

struct ArchiveEntry {
  std::string name;  // full inner path, "/" between components, no leading or trailing "/"
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // Windows file time
  bool is_dir = false;
  // The name as the reader gives it; reading and extracting look the entry up by it. Empty
  // means the same as `name`.
  std::string stored = {};
};

// The archive part of a tab.
struct ArchiveView {
  std::string archive_path;  // the archive file on the local disk
  std::string root;          // pseudo-path /ARCHIVE/<n>
  std::vector<ArchiveEntry> entries;  // in archive order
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
Result<std::vector<ArchiveEntry>> read_archive_directory(const std::string& path);

// The name reading and extracting look `entry` up by.
inline const std::string& lookup_name(const ArchiveEntry& entry) {
  return entry.stored.empty() ? entry.name : entry.stored;
}

// The name to look up the file entry the listing shows at `inner` (its stored name), or
// `inner` itself when no file entry has that name.
std::string archive_lookup_name(const ArchiveView& view, std::string_view inner);

// The whole content of the entry whose stored name is `name`; nothing partial.
Result<std::string> extract_entry(const std::string& archive, const std::string& name);

// Asked between blocks of an entry's data; true stops the copy.
using CancelCheck = std::function<bool()>;
enum class Copied { Whole, Cancelled };

// The entry whose stored name is `name` streamed into `fd`, never held whole in memory; the
// same lookup and refusals as extract_entry.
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

