// Owns: private copies of archive entries made on a worker, to be opened with their program or
// edited: starting one, its progress and Cancel in the bottom bar, and, once the copy is whole,
// the open or the edit; a copy that ends up unused (cancelled, failed, refused) is removed.
// Does not: read archives (the copy service it is given does) or draw (the bottom bar shows it).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "archive/archive.h"
#include "chrome/bars.h"
#include "core/channel.h"
#include "platform/launch.h"
#include "core/result.h"
#include "editor/editor.h"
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

// What the worker tells: the bytes in the copy so far, and last how the copy ended.
struct EntryCopyUpdate {
  std::uint64_t copied = 0;
  std::optional<Result<Copied>> end;
  bool write_failed = false;  // the failure is the copy's own (its close), not the archive's
};

struct PendingEntryCopy {
  std::string copy;        // the private copy's path
  std::string name;        // the entry's file name, as shown
  std::uint64_t size = 0;  // as listed; 0 when not known
  std::uint64_t copied = 0;
  std::shared_ptr<std::atomic<bool>> cancel;
  Receiver<EntryCopyUpdate> updates;
  EntryCopyUse then;
  std::string shown;         // the bottom bar's text
  bool cancel_asked = false;  // by the user, or replaced by a later copy: the result is not used
};

// The entry the archive tab lists at `path` copied on a worker into `copy` (a new private file,
// or why it could not be made), then used as `then` says. The window keeps drawing meanwhile;
// the bottom bar shows the entry's name and progress with a Cancel. Failures go to the message
// box ("Cannot extract", "Cannot write temporary file", "Cannot open") and leave no copy.
void start_entry_copy(App& app, const ArchiveView& archive, const std::string& path, Result<PrivateFile> copy,
                      EntryCopyUse then, const CopyEntryService& copy_entry);

// The size the archive lists for the file entry at `path`, when it lists one.
std::optional<std::uint64_t> listed_entry_size(const ArchiveView& archive, const std::string& path);

// A later edit asked for: every edit copy still on its way stops and goes unused, so that it can
// never replace what that edit opens.
void give_up_edit_copies(App& app);

// The frame logic's look at every copy: progress taken, finished copies opened or edited.
void entry_copies_step(App& app);

// The newest copy on its way, for the bottom bar; none when no copy runs.
std::optional<BarTransfer> shown_entry_copy(const App& app);
// The bottom bar's Cancel: the shown copy stops inside the entry and its partial copy is
// removed; false when no copy is shown.
bool cancel_entry_copy(App& app);

}  // namespace bl
