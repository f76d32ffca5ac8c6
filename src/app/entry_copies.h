// Owns: private copies of archive entries made as one-shot disk work, to be opened with their
// program or edited: starting one with its progress and Cancel for the bottom bar, and, once the
// copy is whole, the open or the edit; a copy that ends up unused (cancelled, failed, refused)
// is removed.
// Does not: read archives (the copy service it is given does), run the worker (app/disk_tasks
// does) or draw (the bottom bar shows it).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "archive/archive.h"
#include "platform/launch.h"
#include "core/result.h"
#include "editor/edit_origin.h"
#include "platform/temp_copies.h"

namespace bl {

struct App;

// Streams the entry stored as `inner` in the archive file into `fd`, asking `cancelled` between
// blocks of its data.
using CopyEntryService = std::function<Result<Copied>(const std::string& archive, const std::string& inner, int fd,
                                                      const CancelCheck& cancelled)>;

// What a whole copy is for.
struct LaunchCopy {
  Launcher launch;  // hands it to its default program
};
struct EditCopy {
  std::string title;
  std::string subtitle;
};
// Where an edited entry's copy comes from.
inline EditOrigin archive_origin() { return EditOrigin{EditOrigin::Kind::Archive, std::nullopt}; }
using EntryCopyUse = std::variant<LaunchCopy, EditCopy>;

// The entry the archive tab lists at `path` (the record `record` where the row carries one, see
// archive_file_record) copied into `copy` (a new private file, or why it could not be made) as
// one-shot disk work, then used as `then` says. The window keeps drawing
// meanwhile; the bottom bar shows the entry's name and progress with a Cancel, which stops the
// copy inside the entry and removes it. Failures go to the message box ("Cannot extract",
// "Cannot write temporary file", "Cannot open") and leave no copy.
void start_entry_copy(App& app, const ArchiveView& archive, const std::string& path, std::optional<std::size_t> record,
                      Result<PrivateFile> copy, EntryCopyUse then, const CopyEntryService& copy_entry);

// The size the archive lists for the file entry at `path` (`record` as above), when it lists one.
std::optional<std::uint64_t> listed_entry_size(const ArchiveView& archive, const std::string& path,
                                               std::optional<std::size_t> record = {});

// A private copy nobody uses removed; an edit copy's own folder with it.
void remove_unused_copy(const std::string& copy, bool own_folder);

// A later edit asked for: every edit copy still on its way stops and goes unused, so that it can
// never replace what that edit opens.
void give_up_edit_copies(App& app);


}  // namespace bl
