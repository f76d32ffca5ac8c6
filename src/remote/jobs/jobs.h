// Owns: the three queued jobs that work against a server (upload, download with .sha256
// checks, remote deletion), their plans and their progress ticker; the one-shot tasks (a
// listing, a new folder, a rename, a file fetched for opening, an edited file sent back) run
// beside the frame.
// Does not: decide when a job starts (the operations queue does) or keep a tab's connection
// (each job and task opens its own and closes it when it ends).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "briskops/job.h"
#include "core/result.h"
#include "remote/connect/connect.h"
#include "remote/remote.h"

namespace bl {

// One planned unit of an upload or a download.
struct TransferItem {
  std::string remote_path;  // "/"-separated
  std::string local_path;
  std::uint64_t size = 0;  // 0 for a folder
  bool is_folder = false;
};

// What planning left out, reported as the job's errors once it has announced its totals.
struct PlanNote {
  std::string path;
  std::string message;
};

struct RemoteDeleteItem {
  std::string remote_path;
  bool is_folder = false;
};

// Opens the job's own connection.
using RemoteOpener = std::function<Result<std::unique_ptr<RemoteFs>>()>;
// remote_connect with these parameters on the silent road (known host keys only).
RemoteOpener silent_opener(RemoteParams params, ConnectOptions options);

// The local item and everything below it, folders before their contents and each folder's
// entries in byte order. The chosen item is taken through a link; below it a link to a file
// goes as that file, while links to folders, other kinds and unreadable entries are left out
// with a note (so a link loop cannot recurse), and so is a name `listed_back` refuses (the
// server's listing would not show it again: RemoteFs::lists_back).
using NameCheck = std::function<bool(std::string_view)>;
void plan_upload_tree(const std::string& local, const std::string& remote, std::vector<TransferItem>& plan,
                      std::vector<PlanNote>& notes, const NameCheck& listed_back = is_plain_remote_name);
// What a download's plan may hold: a server may list folders without end, or names without end.
struct PlanLimits {
  std::size_t items = 2'000'000;
  std::uint64_t bytes = std::uint64_t{512} << 20;  // of its paths and notes
};

// Cut: the plan stopped at one of its limits, so it does not hold the whole tree.
enum class PlanEnd : std::uint8_t { Whole, Cancelled, Cut };

// The remote item and everything below it in the server's order; a name that is not one plain
// component, or that the local disk could not hold (past NAME_MAX, or a path past PATH_MAX), is
// left out with everything below it, a folder the walk may not go into (a link, enter_folder) is
// left out with a note, folders nested deeper than 64 levels are not listed, and the
// plan stops at its limits (a note each, and Cut). A cancel stops the planning between listings and inside one.
PlanEnd plan_download_tree(RemoteFs& fs, const DownloadSource& source, const std::string& local,
                           const CancelSignal& signal, std::vector<TransferItem>& plan, std::vector<PlanNote>& notes,
                           PlanLimits limits = {});

// "Upload in progress": the sources go into the remote folder `destination`; a name the server
// already holds (a link included) is a conflict question.
Job start_upload_job(RemoteOpener open, std::vector<std::string> sources, std::string destination);
// "Download in progress": the sources go into the local folder `destination`; an existing local
// name is a conflict question; with `verify` each file is checked against the server's .sha256.
Job start_download_job(RemoteOpener open, std::vector<DownloadSource> sources, std::string destination, bool verify);
// "Remote deletion": each item with everything below it.
Job start_remote_delete_job(RemoteOpener open, std::vector<RemoteDeleteItem> items);

// ---- one-shot tasks: one connection of their own, one request, one result ----

struct ListRemoteFolder {
  std::string server_path;
};
struct MakeRemoteFolder {
  std::string server_path;
};
struct RenameRemoteItem {
  std::string from;
  std::string to;
};
// The download replaces `local_path`, a private file the caller made for it; a fetch that does
// not end done removes it, so no partial copy is ever opened.
struct FetchRemoteFile {
  std::string server_path;
  std::string local_path;
};
// The local file replaces `server_path`. It always runs to its end: a server writing in place
// would keep a partial file.
struct SendRemoteFile {
  std::string local_path;
  std::string server_path;
};
using RemoteTaskRequest =
    std::variant<ListRemoteFolder, MakeRemoteFolder, RenameRemoteItem, FetchRemoteFile, SendRemoteFile>;

enum class RemoteTaskEnd : std::uint8_t { Done, NotConnected, Failed, Cancelled };

struct RemoteTaskResult {
  RemoteTaskEnd end = RemoteTaskEnd::Done;
  std::string error;                 // NotConnected (the connection's text) and Failed
  std::vector<RemoteEntry> entries;  // a listing's, in the server's order
};

// Opens a task's own connection, on the task's thread.
using SharedRemoteOpener = std::function<Result<std::shared_ptr<RemoteFs>>()>;

// Connects and runs the request on the calling thread, a worker's (a task cancelled before its
// request starts does nothing); `signal` cancelled stops it at its next check. A fetch that does
// not end done removes its copy, so no partial copy is ever opened.
RemoteTaskResult run_remote_task(const SharedRemoteOpener& open, const RemoteTaskRequest& request,
                                 const CancelSignal& signal);

}  // namespace bl
