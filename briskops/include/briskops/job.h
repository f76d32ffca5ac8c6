// Owns: the job protocol every long operation speaks (messages, answers, pause and cancel, job start).
// Does not: decide what a job does, or hold jobs (the operations queue does).
#pragma once
#include "core/channel.h"
#include "core/text.h"
#include "platform/trash.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bl {

// The library's own language byte: 1 English, any other value French. The application
// writes it together with UI_LANG; the library only reads it.
inline std::atomic<std::uint8_t> OPS_LANG{0};

inline const char* ops_tr(Text text) { return OPS_LANG.load(std::memory_order_relaxed) == 1 ? text.en : text.fr; }

// A path a delete job moved to the trash, with the item found for it.
struct TrashedEntry {
  std::string path;
  RecycleBinEntry item;
};

struct ProgressMessage {
  struct Planned {
    std::uint64_t files_total = 0;
    std::uint64_t bytes_total = 0;
  };
  struct Progress {
    std::string label;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
  };
  // The worker now waits for a ConflictChoice.
  struct Conflict {
    std::string target;
  };
  struct Error {
    std::string path;
    std::string message;
  };
  struct Finished {
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
  };
  struct Cancelled {};
  struct Trashed {
    std::vector<TrashedEntry> entries;
  };
  // The worker now waits for a TrashFailureChoice.
  struct TrashFailed {
    std::string path;
    std::string error;
  };
  // Said once of a job that did its work in part only, as a target that cannot hold modes.
  struct Note {
    std::string text;
  };
  std::variant<Planned, Progress, Conflict, Error, Finished, Cancelled, Trashed, TrashFailed, Note> value;
};

enum class ConflictAction : std::uint8_t { Overwrite, OverwriteAll, Skip, SkipAll, Rename, Cancel };

struct ConflictChoice {
  ConflictAction action = ConflictAction::Skip;
  std::string new_name;  // the target's new file name, for Rename only
};

enum class TrashFailureChoice : std::uint8_t {
  DeletePermanently = 0,
  DeletePermanentlyAll = 1,
  Skip = 2,
  SkipAll = 3,
  Cancel = 4,
};

struct JobControl {
  struct Conflict {
    ConflictChoice choice;
  };
  struct TrashChoice {
    TrashFailureChoice choice;
  };
  struct Cancel {};
  struct Pause {};
  struct Resume {};
  std::variant<Conflict, TrashChoice, Cancel, Pause, Resume> value;
};

// What every job starter returns. Dropping it closes both UI-side ends: the worker's sends
// then fail and its next check_cancelled answers true.
struct Job {
  Receiver<ProgressMessage> progress;
  Sender<JobControl> control;
  std::string title;
};

// Consumes every waiting control message; true when the worker must stop as cancelled.
// A Pause holds the caller here until Resume (false) or Cancel / a closed channel (true).
bool check_cancelled(Receiver<JobControl>& control);

// Blocking waits after sending Conflict / TrashFailed. Nothing means Cancel or a closed
// channel: the job ends as cancelled. Other answers are discarded meanwhile; a Pause is
// kept (a later Resume clears it) and held right after the answer arrives.
std::optional<ConflictChoice> wait_conflict_choice(Receiver<JobControl>& control);
std::optional<TrashFailureChoice> wait_trash_choice(Receiver<JobControl>& control);

// The "... all" answers a job keeps across its conflicts.
struct ConflictMemory {
  bool overwrite_all = false;
  bool skip_all = false;
};
enum class ConflictVerdict : std::uint8_t { Replace, Skip, Rename, Cancel };
struct ConflictOutcome {
  ConflictVerdict verdict = ConflictVerdict::Skip;
  std::string new_name;  // Rename: one plain name, for the same folder
  std::string error;     // set when a Rename answer's name cannot be used: the item is skipped
};
// Settles a target name that is taken: an earlier "... all" answer decides, else `ask` (which
// sends the Conflict and waits; none is a cancellation) gives the user's answer.
ConflictOutcome settle_conflict(ConflictMemory& memory, const std::function<std::optional<ConflictChoice>()>& ask);

using JobBody = std::function<void(Sender<ProgressMessage> progress, Receiver<JobControl> control)>;

// Creates both channels, takes the title in the current OPS_LANG and runs `body` on a new
// detached thread. A body that throws ends its job with one Error and Finished.
Job start_job(Text title, JobBody body);

// The worker side: a send to a gone UI is ignored.
template <class Message>
void send_progress(const Sender<ProgressMessage>& progress, Message message) {
  progress.send(ProgressMessage{std::move(message)});
}

// Called only inside a job body's catch-all: what was thrown as the job's one Error, then its
// Finished, so that a body that throws still ends its job.
void send_thrown(const Sender<ProgressMessage>& progress);

}  // namespace bl
