// The upload, download and remote deletion workers and the progress ticker of a transfer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>

#include "briskops/checksum.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/thread.h"
#include "platform/local_fs.h"
#include "remote/jobs/jobs.h"

namespace bl {

namespace {

constexpr Text UPLOAD_TITLE{"Upload in progress", "Envoi en cours"};
constexpr Text DOWNLOAD_TITLE{"Download in progress", "Telechargement en cours"};
constexpr Text DELETE_TITLE{"Remote deletion", "Suppression distante"};
constexpr Text COULD_NOT_CONNECT{"Could not connect: {}", "Connexion impossible : {}"};
constexpr Text PLAN_CUT{"Nothing was downloaded: the folders on the server passed the download's limit, so only a part of "
                        "them could have come.",
                        "Rien n'a ete telecharge : les dossiers du serveur depassaient la limite du telechargement ; "
                        "seule une partie aurait pu venir."};
constexpr Text COULD_NOT_VERIFY{"Could not verify the .sha256: {}", "Verification .sha256 impossible : {}"};
constexpr Text MISMATCH{
    "Verification failed: the SHA-256 checksum of the downloaded file does not match the .sha256 published by the "
    "server.",
    "Verification echouee : l'empreinte SHA-256 du fichier telecharge ne correspond pas au .sha256 publie par le "
    "serveur."};
constexpr Text COULD_NOT_WRITE_SIDECAR{"Could not write the local .sha256: {}",
                                       "Ecriture du .sha256 local impossible : {}"};
constexpr Text CONNECTION_LOST{"The connection was lost and could not be opened again ({}): {} item(s) not done.",
                               "La connexion a ete perdue et n'a pas pu etre rouverte ({}) : {} element(s) non traite(s)."};

std::string filled(Text text, std::string_view value) { return fmt::format(fmt::runtime(ops_tr(text)), value); }

// One per job: while a file moves, a Progress every 150 ms from its byte counter. A thread
// per file would cost each small file a thread's start and end. Stopping wakes it at once, so
// a job does not end with a wait.
class Ticker {
 public:
  explicit Ticker(Sender<ProgressMessage> progress)
      : thread_([this, progress = std::move(progress)] {
          std::unique_lock lock(mutex_);
          while (!wake_.wait_for(lock, std::chrono::milliseconds(150), [this] { return done_; })) {
            if (!counter_) continue;
            ProgressMessage::Progress now = base_;
            now.bytes_done += counter_->load();
            send_progress(progress, std::move(now));
          }
        }) {}
  ~Ticker() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
  }

  // Ticks for the file `base` describes, whose bytes `counter` counts, until `rest`, after
  // which no tick is sent.
  void follow(ProgressMessage::Progress base, const ByteCounter* counter) {
    std::lock_guard lock(mutex_);
    base_ = std::move(base);
    counter_ = counter;
  }
  void rest() {
    std::lock_guard lock(mutex_);
    counter_ = nullptr;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  ProgressMessage::Progress base_{};
  const ByteCounter* counter_ = nullptr;
  ScopedThread thread_;  // last: started once the rest is ready, ended before it goes
};

struct Run {
  Sender<ProgressMessage> progress;
  CancelSignal signal;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t errors = 0;

  void error(std::string path, std::string message) {
    ++errors;
    send_progress(progress, ProgressMessage::Error{std::move(path), std::move(message)});
  }
  void planned(const std::vector<TransferItem>& plan, const std::vector<PlanNote>& notes) {
    for (const TransferItem& item : plan)
      if (!item.is_folder) ++files_total, bytes_total += item.size;
    send_progress(progress, ProgressMessage::Planned{files_total, bytes_total});
    for (const PlanNote& note : notes) error(note.path, note.message);
  }
  ProgressMessage::Progress now(std::string label) const {
    return {std::move(label), files_done, files_total, bytes_done, bytes_total};
  }
  void file_done(const TransferItem& item) {
    ++files_done;
    bytes_done += item.size;
    send_progress(progress, now(item.local_path));
  }
  void finished() { send_progress(progress, ProgressMessage::Finished{files_done, errors}); }
  void cancelled() { send_progress(progress, ProgressMessage::Cancelled{}); }

  template <class Move>
  TransferOutcome with_ticker(const TransferItem& item, Move move) {
    if (!ticker) ticker = std::make_unique<Ticker>(progress);
    ByteCounter counter{0};
    ticker->follow(now(item.local_path), &counter);
    struct Resting {
      Ticker& ticker;
      ~Resting() { ticker.rest(); }
    } resting{*ticker};
    return move(counter);
  }

  std::unique_ptr<Ticker> ticker{};  // made with the first file
};

// The job's connection. A lost one is opened again once, so a dropped session costs the item in
// flight, not every item after it; so is one whose failure left an upload's temporary behind,
// which is then removed over the new connection where the failed one would stall.
struct Link {
  const RemoteOpener& open;
  std::string where;  // the path of the job's connection errors
  std::unique_ptr<RemoteFs> fs;
  // Temporary files of uploads cut off with their connection, with their records.
  std::vector<std::pair<std::string, NotedTemporary>> left_on_server{};

  // After an item: false when the connection is lost and cannot be opened again (one error
  // then tells how many items are left undone).
  // `left` counts what is not done (the item the loss cut among it), asked only when the
  // connection is lost.
  bool holds(Run& run, const std::function<std::uint64_t()>& left) {
    if (!fs->is_lost() && left_on_server.empty()) return true;
    Result<std::unique_ptr<RemoteFs>> again = open();
    if (!again) {
      run.error(where, fmt::format(fmt::runtime(ops_tr(CONNECTION_LOST)), again.error(), left()));
      return false;
    }
    fs = std::move(*again);
    tidy();
    return true;
  }

  void note(const TransferOutcome& outcome) {
    if (outcome.left_on_server.empty()) return;
    left_on_server.emplace_back(outcome.left_on_server, NotedTemporary{outcome.left_record});
  }

  // Each is tried once: one that cannot be removed over a live connection keeps its record, for
  // a later connection to try (the new connection may have removed it already).
  void tidy() {
    for (auto& [temp, noted] : left_on_server)
      if (fs->remove_file(temp)) forget_server_temporary(noted);
    left_on_server.clear();
  }
};

std::optional<Link> open_or_report(Run& run, const RemoteOpener& open, const std::string& where) {
  Result<std::unique_ptr<RemoteFs>> fs = open();
  if (fs) return Link{open, where, std::move(*fs)};
  run.error(where, filled(COULD_NOT_CONNECT, fs.error()));
  run.finished();
  return std::nullopt;
}

// How a planned file may take its name.
enum class Placing : std::uint8_t { Free, Replace, Skip, Cancel };

// One question about a taken name, with the job's "... all" answers: Replace, Skip or Cancel,
// or none once a Rename answer has moved `path` to the new name in its folder (which the caller
// checks again).
std::optional<Placing> ask_about(Run& run, ConflictMemory& conflicts, std::string& path) {
  ConflictOutcome answer = settle_conflict(conflicts, [&] {
    send_progress(run.progress, ProgressMessage::Conflict{path});
    return run.signal.wait_conflict_choice();
  });
  if (answer.verdict == ConflictVerdict::Cancel) return Placing::Cancel;
  if (answer.verdict == ConflictVerdict::Replace) return Placing::Replace;
  if (answer.verdict == ConflictVerdict::Skip) {
    if (!answer.error.empty()) run.error(path, std::move(answer.error));
    return Placing::Skip;
  }
  path = join_path(parent_path(path), answer.new_name);
  return std::nullopt;
}

// Whether a server name is a link. Where one listing tells a folder's links (FTP), each folder
// is listed once per job: a question per file would list its folder again before every file.
struct RemoteLinks {
  std::map<std::string, std::optional<std::vector<std::string>>> folders{};

  bool is_link(RemoteFs& fs, const std::string& path) {
    const std::string folder = parent_path(path);
    auto found = folders.find(folder);
    if (found == folders.end()) found = folders.emplace(folder, fs.links_in(folder)).first;
    if (!found->second) return fs.is_link(path);
    return std::ranges::find(*found->second, file_name(path)) != found->second->end();
  }
};

// The names already on the server in each folder an upload writes into, listed once per job;
// a folder the job made itself starts empty, and each file it sends takes its name.
struct RemoteNames {
  std::map<std::string, std::unordered_set<std::string>> folders{};

  void made(const std::string& folder) { folders[folder]; }
  void sent(const std::string& path) { names_in(path).insert(file_name(path)); }
  bool is_taken(RemoteFs& fs, const std::string& path) {
    const std::string folder = parent_path(path);
    if (!folders.contains(folder)) {
      std::unordered_set<std::string>& names = folders[folder];
      // A folder that cannot be listed shows no names: its files report their own errors.
      if (Result<std::vector<RemoteEntry>> listed = fs.list_dir(folder))
        for (RemoteEntry& entry : *listed) names.insert(std::move(entry.name));
    }
    return names_in(path).contains(file_name(path));
  }

 private:
  std::unordered_set<std::string>& names_in(const std::string& path) { return folders[parent_path(path)]; }
};

// A name on the server is asked about before an upload replaces it, as a download asks about a
// local one. A link is asked about even where the listing hides it: the temporary name that
// takes the target's place would put a plain file where the link was.
Placing settle_remote_name(Run& run, RemoteFs& fs, RemoteNames& names, RemoteLinks& links, ConflictMemory& conflicts,
                           TransferItem& item) {
  while (names.is_taken(fs, item.remote_path) || links.is_link(fs, item.remote_path))
    if (std::optional<Placing> settled = ask_about(run, conflicts, item.remote_path)) return *settled;
  return Placing::Free;
}

void upload_worker(Run run, const RemoteOpener& open, const std::vector<std::string>& sources,
                   const std::string& destination) {
  std::optional<Link> link = open_or_report(run, open, destination);
  if (!link) return;
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  for (const std::string& source : sources) {
    const std::string name = file_name(source);
    if (name.empty() || name == "." || name == "..") continue;  // a root has no name to give it
    plan_upload_tree(source, join_remote(destination, display_text(name)), plan, notes,
                     [&fs = *link->fs](std::string_view n) { return fs.lists_back(n); });
  }
  run.planned(plan, notes);
  ConflictMemory conflicts{};
  RemoteNames names;
  RemoteLinks links;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    TransferItem item = plan[i];
    if (run.signal.is_cancelled()) return run.cancelled();
    if (item.is_folder) {
      // It may exist; its files report their own errors.
      if (link->fs->create_dir(item.remote_path)) names.made(item.remote_path);
    } else if (const Placing placing = settle_remote_name(run, *link->fs, names, links, conflicts, item);
               placing == Placing::Cancel) {
      return run.cancelled();
    } else if (placing != Placing::Skip) {
      const TransferOutcome outcome = run.with_ticker(item, [&](ByteCounter& counter) {
        return link->fs->upload(item.local_path, item.remote_path, counter, run.signal);
      });
      link->note(outcome);
      if (outcome.kind == TransferKind::Cancelled) return run.cancelled();
      if (outcome.kind == TransferKind::Failed) {
        run.error(item.local_path, outcome.error);
      } else {
        names.sent(item.remote_path);
        run.file_done(item);
      }
    }
    if (!link->holds(run, [&] { return run.files_total - run.files_done; })) break;
  }
  run.finished();
}

enum class Check { Done, Cancelled };

// No side-car is longer than this; a bigger file is no side-car and is never read.
constexpr std::uintmax_t kSidecarLimit = 64 * 1024;

bool is_sidecar(std::string_view path) { return path.ends_with(".sha256"); }

// The published digest in a fetched side-car, none when it holds none or is too big to be one.
std::optional<Sha256Digest> read_published(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kSidecarLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return std::nullopt;
  return parse_sha256_sidecar(text.str());
}

enum class Sidecar : std::uint8_t { Fetched, Computed };

// The server's side-car beside the file, or a local one written when it publishes none.
Check check_sidecar(Run& run, RemoteFs& fs, const TransferItem& item, Sidecar& kept) {
  const std::string local_sidecar = sha256_sidecar_path(item.local_path);
  ByteCounter read{0};
  // A failed fetch leaves no partial file: downloads only replace their target when done. One
  // past the cap is no side-car: it stops there, whatever the server would go on sending.
  const TransferOutcome fetched =
      fs.download(item.remote_path + ".sha256", local_sidecar, read, run.signal.capped(read, kSidecarLimit));
  if (fetched.kind == TransferKind::Cancelled && read.load() <= kSidecarLimit) return Check::Cancelled;
  std::optional<Sha256Digest> published;
  if (fetched.kind == TransferKind::Done) {
    published = read_published(local_sidecar);
    if (!published) ::unlink(local_sidecar.c_str());
  }
  kept = published ? Sidecar::Fetched : Sidecar::Computed;
  const Result<Sha256Digest> digest = file_sha256(item.local_path);
  if (!digest) run.error(item.local_path, filled(COULD_NOT_VERIFY, digest.error()));
  else if (published && *published != *digest) run.error(item.local_path, ops_tr(MISMATCH));
  else if (!published)
    if (Status written = write_sha256_sidecar(item.local_path, *digest); !written)
      run.error(item.local_path, filled(COULD_NOT_WRITE_SIDECAR, written.error()));
  return Check::Done;
}

// True when anything is at `path`, a link pointing nowhere included: a rename that refuses to
// replace sees it as taken too.
bool taken(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

Status make_local_folders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(os_error_text(error.value()));
  return {};
}

constexpr int kPlaceAttempts = 8;

// 0 or the errno: the downloaded file on the disk, before it takes the place of another (a
// failing disk reports it while the older file is still there).
int flushed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

struct Downloader {
  Run& run;
  Link& link;
  bool verify;
  ConflictMemory conflicts{};
  // Side-cars this job fetched: their own item replaces them without a question.
  std::unordered_set<std::string> fetched{};
  // Side-cars this job computed because the server's was missing or unusable: the server's
  // copy never replaces them.
  std::unordered_set<std::string> computed{};

  // Asks about the item's name while it is taken; a Rename answer changes the item's name.
  Placing settle(TransferItem& item) {
    while (taken(item.local_path)) {
      if (fetched.contains(item.local_path)) return Placing::Replace;
      if (std::optional<Placing> settled = ask_about(run, conflicts, item.local_path)) return *settled;
    }
    return Placing::Free;
  }

  // Puts the downloaded sibling `part` at the item's name, never over a file that appeared there
  // during the transfer: that one is asked about like any taken name. Free or Replace once placed.
  // A name that keeps being taken after the answers ends with an error, never a retry without end.
  Placing place(TransferItem& item, const std::string& part) {
    int error = rename_no_replace(part, item.local_path);
    for (int attempt = 0; error == EEXIST && attempt < kPlaceAttempts; ++attempt) {
      const Placing again = run.signal.is_cancelled() ? Placing::Cancel : settle(item);
      if (again == Placing::Free) {
        error = rename_no_replace(part, item.local_path);
      } else if (again == Placing::Replace) {
        error = flushed(part);
        if (error == 0) error = ::rename(part.c_str(), item.local_path.c_str()) == 0 ? 0 : errno;
      } else {
        ::unlink(part.c_str());
        return again;
      }
    }
    if (error == 0) return Placing::Free;
    ::unlink(part.c_str());
    run.error(item.local_path, os_error_text(error));
    return Placing::Skip;
  }

  // False when the job is cancelled.
  bool file(const TransferItem& planned) {
    if (computed.contains(planned.local_path)) {
      run.file_done(planned);
      return true;
    }
    TransferItem item = planned;
    const Placing placing = settle(item);
    if (placing == Placing::Cancel) return false;
    if (placing == Placing::Skip) return true;
    (void)make_local_folders(parent_path(item.local_path));  // the download reports a missing folder
    // A free name is written beside it first, so that the last step can refuse to replace.
    std::optional<std::string> part;
    if (placing == Placing::Free) {
      Result<std::string> reserved = reserve_download_sibling(item.local_path);
      if (!reserved) {
        run.error(item.local_path, reserved.error());
        return true;
      }
      part = std::move(*reserved);
    }
    const TransferOutcome outcome = run.with_ticker(item, [&](ByteCounter& counter) {
      return link.fs->download(item.remote_path, part.value_or(item.local_path), counter, run.signal);
    });
    if (outcome.kind != TransferKind::Done && part) ::unlink(part->c_str());
    if (outcome.kind == TransferKind::Cancelled) return false;
    if (outcome.kind == TransferKind::Failed) {
      run.error(item.local_path, outcome.error);
      return true;
    }
    if (part) {
      const Placing placed = place(item, *part);
      if (placed == Placing::Cancel) return false;
      if (placed == Placing::Skip) return true;
    }
    // A side-car is checked by the file it describes, never given one of its own.
    if (verify && !is_sidecar(item.local_path)) {
      const std::string sidecar = sha256_sidecar_path(item.local_path);
      fetched.insert(sidecar);
      Sidecar kept = Sidecar::Fetched;
      if (check_sidecar(run, *link.fs, item, kept) == Check::Cancelled) return false;
      if (kept == Sidecar::Computed) computed.insert(sidecar);
    }
    run.file_done(item);
    return true;
  }
};

void download_worker(Run run, const RemoteOpener& open, const std::vector<DownloadSource>& sources,
                     const std::string& destination, bool verify) {
  std::optional<Link> link = open_or_report(run, open, destination);
  if (!link) return;
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  for (const DownloadSource& source : sources) {
    if (!is_plain_remote_name(source.name)) continue;
    const PlanEnd end = plan_download_tree(*link->fs, source, join_path(destination, source.name), run.signal, plan, notes);
    if (end == PlanEnd::Cancelled) return run.cancelled();
    // A part of a tree would look like the whole of it on the disk: nothing is made.
    if (end == PlanEnd::Cut) {
      std::vector<TransferItem>().swap(plan);
      notes.push_back({destination, ops_tr(PLAN_CUT)});
      run.planned(plan, notes);
      return run.finished();
    }
  }
  run.planned(plan, notes);
  Downloader downloader{run, *link, verify};
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const TransferItem& item = plan[i];
    if (run.signal.is_cancelled()) return run.cancelled();
    if (item.is_folder) {
      if (Status made = make_local_folders(item.local_path); !made) run.error(item.local_path, made.error());
    } else if (!downloader.file(item)) {
      return run.cancelled();
    }
    if (!link->holds(run, [&] { return run.files_total - run.files_done; })) break;
  }
  run.finished();
}

void remote_delete_worker(const Sender<ProgressMessage>& progress, Receiver<JobControl>& control,
                          const RemoteOpener& open, const std::vector<RemoteDeleteItem>& items) {
  Run run{progress, CancelSignal::never()};
  std::optional<Link> link = open_or_report(run, open, "");
  if (!link) return;
  run.files_total = items.size();
  send_progress(progress, ProgressMessage::Planned{run.files_total, 0});
  for (std::size_t i = 0; i < items.size(); ++i) {
    const RemoteDeleteItem& item = items[i];
    if (check_cancelled(control)) return run.cancelled();
    if (Status removed = link->fs->remove_remote_tree(item.remote_path, item.is_folder); !removed) {
      run.error(item.remote_path, removed.error());
    } else {
      ++run.files_done;
      send_progress(progress, run.now(item.remote_path));
    }
    if (!link->holds(run, [&] { return items.size() - i - 1; })) break;
  }
  run.finished();
}

}  // namespace

RemoteOpener silent_opener(RemoteParams params, ConnectOptions options) {
  return [params = std::move(params), options = std::move(options)] { return remote_connect(params, options); };
}

Job start_upload_job(RemoteOpener open, std::vector<std::string> sources, std::string destination) {
  return start_job(UPLOAD_TITLE, [open = std::move(open), sources = std::move(sources),
                                  destination = std::move(destination)](Sender<ProgressMessage> progress,
                                                                        Receiver<JobControl> control) {
    upload_worker(Run{std::move(progress), CancelSignal::over(std::move(control))}, open, sources, destination);
  });
}

Job start_download_job(RemoteOpener open, std::vector<DownloadSource> sources, std::string destination, bool verify) {
  return start_job(DOWNLOAD_TITLE, [open = std::move(open), sources = std::move(sources),
                                    destination = std::move(destination),
                                    verify](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    download_worker(Run{std::move(progress), CancelSignal::over(std::move(control))}, open, sources, destination,
                    verify);
  });
}

Job start_remote_delete_job(RemoteOpener open, std::vector<RemoteDeleteItem> items) {
  return start_job(DELETE_TITLE, [open = std::move(open), items = std::move(items)](Sender<ProgressMessage> progress,
                                                                                   Receiver<JobControl> control) {
    remote_delete_worker(progress, control, open, items);
  });
}

}  // namespace bl
