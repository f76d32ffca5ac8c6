// Owns: the remote file-system interface and the mapping of a remote tab's pseudo-paths to
// server paths and display addresses (the location's records are remote/remote_location.h).
// Does not: implement a protocol (each backend comes with its own module file).
#pragma once
#include "config/config.h"
#include "briskops/job.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/text.h"
#include "remote/remote_location.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <span>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bl {

enum class TransferKind : std::uint8_t { Done, Cancelled, Failed };

// The end of one download or upload. `error` is set only for Failed; a transfer whose
// cancelled flag is set when it ends is Cancelled whatever error it met.
struct TransferOutcome {
  TransferKind kind = TransferKind::Done;
  std::string error;
  // An upload's temporary file that could not be removed (the connection went): the job removes
  // it over a fresh connection, else a later connection to the server does (its record).
  std::string left_on_server{};
  std::string left_record{};  // NotedTemporary::record of it
  // The connection itself failed (a stall, a reset): nothing more should be asked over it.
  bool link_failed = false;
};
TransferOutcome transfer_done();
TransferOutcome transfer_cancelled();
TransferOutcome transfer_failed(std::string error);

// Bytes moved by a transfer, read by the progress ticker on another thread.
using ByteCounter = std::atomic<std::uint64_t>;

// A job's control receiver shared by the job worker and every transfer it runs, so that
// Cancel, Pause and Resume reach a transfer inside its copy loop. Copies share one receiver.
class CancelSignal {
 public:
  // `new` in the protocol's words: a signal over a job's control receiver.
  static CancelSignal over(Receiver<JobControl> control);
  // A signal with no job behind it: never cancels (one-shot open, edit, send-back).
  static CancelSignal never();
  // This signal, also cancelled once `counter` has passed `most` bytes, so a reply that must
  // stay small stops being read at its cap. The counter must outlive the signal's use.
  CancelSignal capped(const ByteCounter& counter, std::uint64_t most) const;

  // True on Cancel or a closed control channel (a Cancel is taken by the look that sees it). A
  // Pause holds the caller here (the lock held) until Resume (false) or Cancel (true); other
  // messages are dropped.
  bool is_cancelled() const;
  // After the worker sent a Conflict: the answer, or none for Cancel or a closed channel (a
  // Pause meanwhile is held after the answer). A signal without a job has nobody to answer: none.
  std::optional<ConflictChoice> wait_conflict_choice() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Reads up to the buffer's size; 0 is the end of the data. Interrupted reads are retried
// inside the source.
using ByteSource = std::function<Result<std::size_t>(std::span<char> buffer)>;

// Text of the error a cancelled read produces (the same in both languages).
inline constexpr std::string_view kTransferCancelledText = "transfert annule";

// Wraps the byte source of one transfer: asks the signal before every read, counts every
// byte when it leaves the source and raises `cancelled` when the signal says so.
struct CancellableReader {
  ByteCounter* counter = nullptr;
  CancelSignal signal = CancelSignal::never();
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  ByteSource source;

  Result<std::size_t> read(std::span<char> buffer);
};

// What one listing reply may hold: room for a real folder of a million entries, while a server
// that sends without end is stopped before it takes the machine's memory.
struct ListingLimits {
  std::uint64_t bytes = std::uint64_t{1} << 30;
  std::uint64_t entries = 2'000'000;
};

// Counts one listing reply against its limits as it arrives.
struct ListingBudget {
  ListingLimits limits;
  std::string server;  // remote_label of the connection
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;

  // The limit's error once the reply has passed it.
  std::optional<std::string> take(std::uint64_t more_bytes, std::uint64_t more_entries);
};

// Between groups of three digits in a count: "2,000,000" in English, a no-break space in French.
inline constexpr Text kDigitGroupSeparator{",", "\u00a0"};
// `value` with its digits grouped by threes, in the interface's language unless told another.
std::string grouped_count(std::uint64_t value, std::string_view separator = tr(kDigitGroupSeparator));

// "timed out during PASS: nothing received or sent for 30 s": the one text of a server that
// stopped answering, for every protocol, naming the step it stopped in.
std::string stall_text(std::chrono::milliseconds timeout, std::string_view step);

// "timed out during PASS: the server's reply took longer than 30 s": a reply not whole in time,
// which libcurl cannot tell from one that never began (bytes of an unended line are not shown).
std::string slow_reply_text(std::chrono::milliseconds timeout, std::string_view step);

// "The listing from ftp://host was stopped: it passed the limit of 2,000,000 entries."
std::string listing_limit_error(std::string_view server, std::string_view limit);

// A rename refused because the new name is taken.
inline constexpr Text kNameTaken{"An item with this name already exists: {}", "Un element de ce nom existe deja : {}"};

// The error of a connection's set-up given up while the server had not yet answered.
inline constexpr std::string_view kLoginCancelledText = "login cancelled";

// The error of a listing cancelled before its reply was whole.
inline constexpr std::string_view kListingCancelledText = "listing cancelled";
// True for a listing that ended on its signal's cancel (which that look has taken).
bool listing_cancelled(const Result<std::vector<RemoteEntry>>& listed);

// A name the server sent that can stand as one component of a path below a folder: not
// empty, ".", "..", and without "/", "\" or NUL (some servers treat "\" as a separator), CR or LF
// (a line break would end a command or a line of a listing).
bool is_plain_remote_name(std::string_view name);

// Transfers move data in chunks of this size and ask their signal once per chunk.
inline constexpr std::size_t kTransferChunk = 8192;

// An open connection to one server. Used by one thread at a time; each call blocks until
// the server has answered.
// Ownership: a connect function hands its connection to one owner (a unique_ptr); whoever
// keeps it for longer holds it as a shared_ptr, and the connection stays open while any holder
// keeps it and closes when the last one drops it. Holding is not using: only the thread of the
// holder that opened it calls it (the UI thread for a tab's connection), so a job or a
// one-shot open/edit/send-back never calls a tab's connection; it opens its own from a copy of
// the parameters and is its only holder.
class RemoteFs {
 public:
  virtual ~RemoteFs() = default;
  // The folder's entries in the server's order (never "." or ".."), or the error text. The
  // signal is asked while the reply arrives: a cancel ends the listing at once with
  // kListingCancelledText. A reply past the connection's ListingLimits ends with
  // listing_limit_error, never with the entries read so far.
  virtual Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& server_path,
                                                                const CancelSignal& signal) = 0;
  // The same listing, never cancelled.
  Result<std::vector<RemoteEntry>> list_dir(const std::string& server_path) {
    return list_dir_cancellable(server_path, CancelSignal::never());
  }
  virtual Status create_dir(const std::string& server_path) = 0;
  virtual Status remove_file(const std::string& server_path) = 0;
  // The folder must be empty on FTP and SFTP servers.
  virtual Status remove_dir(const std::string& server_path) = 0;
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Writes the remote bytes to `local_path`; every chunk is added to `counter` and the
  // signal is asked before every chunk.
  virtual TransferOutcome download(const std::string& server_path, const std::string& local_path,
                                   ByteCounter& counter, const CancelSignal& signal) = 0;
  // Creates or replaces the remote file with the bytes of `local_path`.
  virtual TransferOutcome upload(const std::string& local_path, const std::string& server_path,
                                 ByteCounter& counter, const CancelSignal& signal) = 0;
  // Removes a file, or a folder with everything below it; the default lists and removes
  // depth first, stops at the first error and refuses folders nested deeper than
  // kRemoteTreeDepth (a server may nest folders without end). A link is removed, never what it
  // leads to: a folder the walk may not go into (enter_folder) is removed as a file, or refused.
  virtual Status remove_remote_tree(const std::string& server_path, bool is_dir);
  // True when the server says the name is a link, never following it; false for anything else,
  // a missing name included, and wherever the protocol shows no links.
  virtual bool is_link(const std::string& /*server_path*/) { return false; }
  // The names of a folder that are links, where one listing tells them all more cheaply than a
  // question per name; none where the protocol asks per name (use is_link) or the listing failed.
  virtual std::optional<std::vector<std::string>> links_in(const std::string& /*folder*/) { return std::nullopt; }
  // True when the listed link `server_path` leads to a folder, asked where the listing shows the
  // link itself (is_link without is_dir); false for anything else and wherever it cannot be told.
  virtual bool leads_to_folder(const std::string& /*server_path*/) { return false; }
  // True for a name an upload may give: its folder's listing would show it again.
  virtual bool lists_back(std::string_view name) const { return is_plain_remote_name(name); }
  // False where a listing may show a link to a folder as that folder, so links_in must be asked.
  virtual bool listing_shows_links() const { return true; }
  // Where the server says a folder is once gone into, links resolved (FTP: CWD, then PWD); none
  // where the protocol does not say or the folder cannot be entered.
  virtual std::optional<std::string> resolved_folder(const std::string& /*server_path*/) { return std::nullopt; }
  // True once the connection is gone for good and every later call would fail (a backend that
  // reconnects by itself never is).
  virtual bool is_lost() const { return false; }
};

inline constexpr int kRemoteTreeDepth = 64;

// The folder text, "/" unless it ends with one, then the name.
std::string join_remote(std::string_view folder, std::string_view name);

// A folder a walk over a server tree (a delete, a download's plan) went into.
struct WalkedFolder {
  std::string path;
  std::optional<std::string> resolved;  // RemoteFs::resolved_folder
};

// What one walk knows of the folders it went into.
struct TreeWalk {
  std::unordered_set<std::string> met;  // their unique facts
};

enum class FolderWay : std::uint8_t { Enter, Link, Elsewhere };

// Marks as links the listed folders of `folder` that links_in names, where the listing alone
// does not tell links apart.
void mark_links(RemoteFs& fs, const std::string& folder, std::vector<RemoteEntry>& entries);

// Whether a walk goes into the folder `name` of `parent`, never through a link: Link where the
// server says it is one; Elsewhere where its unique fact was met before in the walk or the
// server resolves it to another place than its parent's followed by its name; else Enter, with
// `into` filled and its unique fact noted.
FolderWay enter_folder(RemoteFs& fs, TreeWalk& walk, const WalkedFolder& parent, const RemoteEntry& entry,
                       WalkedFolder& into);

// ".name.brisklane-xxxxxxxxxxxx.part" beside a server path (a name of 64 bytes or more cut on a
// character boundary so the whole is no longer than the name): where an upload writes before
// it is whole.
std::string remote_temporary_sibling(std::string_view server_path);

// ---- temporaries left on servers ----

// Where the records of temporaries made on servers are kept, one file each; empty, the default,
// keeps none. Set at start-up, before the first connection.
void set_server_records_folder(std::string folder);
// The records folder of a state folder (such as $XDG_STATE_HOME): "{state}/brisklane/on-servers".
std::string server_records_folder(const std::string& state_folder);

// The server a record names, as the user reaches it: "ftp://ann@127.0.0.1:2121".
std::string server_record_key(const RemoteParams& params);

// One temporary recorded on the local disk before its first byte goes to the server: a kill of
// this process or of the server keeps the record, and a later connection removes the temporary.
struct NotedTemporary {
  std::string record;  // the record file; empty when none is kept
};
NotedTemporary note_server_temporary(std::string_view server, std::string_view path);
// The temporary is gone from the server (put in place or removed): its record goes.
void forget_server_temporary(NotedTemporary& noted);
// Its upload is over without removing it: the next connection to its server may.
void release_server_temporary(NotedTemporary& noted);

// Removes over `fs` the temporaries recorded for `server` that no upload holds (released in
// this process, or left by a run that is over); a record goes once its temporary is removed or
// its folder's listing no longer shows it, and stays while a refused one is still there (a
// server's 423 Locked passes). The temporaries removed are counted.
std::size_t remove_server_leftovers(RemoteFs& fs, std::string_view server);

// What an upload through a temporary sibling needs of its backend.
struct SiblingUpload {
  std::string server;  // server_record_key of the connection
  std::function<TransferOutcome(const std::string& temp)> store;
  // Renames the whole sibling over the target.
  std::function<Status(const std::string& temp, const std::string& target)> put_in_place;
  std::function<Status(const std::string& temp)> remove;
};

// Stores the bytes under a temporary sibling, recorded first, and renames it over `server_path`
// once whole, so a cancelled or failed upload never leaves a truncated file under the final name;
// a sibling that cannot be put in place is removed, or named in `left_on_server` when that fails
// or the link failed (a removal over a stalled link would wait out its time-out again).
TransferOutcome upload_through_sibling(const std::string& server_path, const SiblingUpload& steps);

// The server path a pseudo-path stands for: `root_path` without trailing "/", then "/" and
// each plain component below the root; "/" when empty. A path not below the root is the root.
std::string remote_join(const RemoteLocation& location, std::string_view path);

// Refuses a pseudo-path with a component holding "\", CR or LF: remote_join would leave it out and so name
// another server path.
Status check_remote_components(const RemoteLocation& location, std::string_view path);

// The server path of a pseudo-path that lies within the tab's root (the root itself when
// `strictly_below` is off); a path outside, or with a component holding "\", is refused, never
// taken for another path.
Result<std::string> remote_target(const RemoteLocation& location, std::string_view path, bool strictly_below);

// "FTP", "SFTP" or "WebDAV".
const char* protocol_caption(RemoteProtocol protocol);

// The pseudo-path a connection's folders are shown under: /REMOTE/<ftp|sftp|webdav>/<host>_<port>.
std::string remote_root_path(const RemoteParams& params);

// The host as an address names it: an IPv6 address in brackets, so its port stays apart.
std::string address_host(const std::string& host);

// The display address: scheme://user@host:port followed by the server path; never the password.
std::string remote_url(const RemoteLocation& location, std::string_view path);

// A short server name for labels: scheme://host, then ":port" when it is not the default.
std::string remote_label(const RemoteParams& params);


// The local file a download writes: the bytes go to a hidden sibling that replaces the target
// only when the transfer is done, so a failed or cancelled download never damages or removes an
// existing file and leaves nothing behind. Dropped without `commit`, the sibling is removed.
class DownloadTarget {
 public:
  // Fails with the system's text when the sibling cannot be made (a missing folder, say).
  static Result<DownloadTarget> create(const std::string& local_path);
  DownloadTarget(DownloadTarget&& other) noexcept;
  DownloadTarget& operator=(DownloadTarget&&) = delete;
  ~DownloadTarget();

  Status write(std::span<const char> bytes);
  // Closes the sibling and renames it over the target.
  Status commit();

 private:
  DownloadTarget(std::string target, std::string temp, int fd);
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// A new empty hidden sibling of `local_path`, named as DownloadTarget names its own, for a
// download to be written over and then put in place with rename_no_replace (platform/local_fs.h).
Result<std::string> reserve_download_sibling(const std::string& local_path);

}  // namespace bl
