/*
 * Turns the pseudo-paths of a remote tab into server paths and addresses, carries a job's cancel
 * into its transfers, and keeps partial data away from final names. A path is checked by
 * remote_target before remote_join builds its server form. A removal walks depth first, with
 * enter_folder judging a folder before it is listed. An upload is stored under a recorded sibling
 * and then renamed; a download goes through a DownloadTarget, whose destructor removes the sibling
 * unless commit has put it in place. Copies of a CancelSignal share one receiver behind a mutex.
 */
#include "remote/remote.h"

#include "core/format.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace bl {

bool is_plain_remote_name(std::string_view name) {
  return is_plain_name(name) && name.find_first_of("\\\r\n") == std::string_view::npos;
}

// tr picks the language at run time, hence fmt::runtime: the placeholders are not checked at
// compile time, so both texts must take the same arguments in the same order.
std::string listing_limit_error(std::string_view server, std::string_view limit) {
  return fmt::format(fmt::runtime(tr("The listing from {} was stopped: it passed the limit of {}.",
                                     "La liste de {} a ete arretee : elle depassait la limite de {}.")),
                     server, limit);
}

std::string grouped_count(std::uint64_t value, std::string_view separator) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in when the digits left, this one included, are a multiple of three:
    // 1234567 gets one before 2 (6 left) and before 5 (3 left). Without i > 0, 123456 would start
    // with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string stall_text(std::chrono::milliseconds timeout, std::string_view step) {
  // The division is done in double so that part seconds survive: 1500 ms reads 1.5, not 1.
  return fmt::format(fmt::runtime(tr("timed out during {}: nothing received or sent for {} s",
                                     "delai depasse pendant {} : rien recu ni envoye pendant {} s")),
                     step, static_cast<double>(timeout.count()) / 1000.0);
}

std::string slow_reply_text(std::chrono::milliseconds timeout, std::string_view step) {
  return fmt::format(fmt::runtime(tr("timed out during {}: the server's reply took longer than {} s",
                                     "delai depasse pendant {} : la reponse du serveur a pris plus de {} s")),
                     step, static_cast<double>(timeout.count()) / 1000.0);
}

// Matches the error text exactly, so a backend that wraps or translates kListingCancelledText
// turns a cancel into an ordinary failure here.
bool listing_cancelled(const Result<std::vector<RemoteEntry>>& listed) {
  return !listed && listed.error() == kListingCancelledText;
}

// Adds first and compares with >, so a reply exactly at a limit passes. The totals stay raised
// after a refusal, and when both limits are passed the byte limit is the one named.
std::optional<std::string> ListingBudget::take(std::uint64_t more_bytes, std::uint64_t more_entries) {
  bytes += more_bytes;
  entries += more_entries;
  if (bytes > limits.bytes) return listing_limit_error(server, format_size(limits.bytes));
  if (entries > limits.entries)
    return listing_limit_error(server, fmt::format(fmt::runtime(tr("{} entries", "{} entrees")), grouped_count(limits.entries)));
  return std::nullopt;
}

std::string remote_join(const RemoteLocation& location, std::string_view path) {
  std::string out = location.params.root_path;
  while (out.ends_with('/')) out.pop_back();
  for (const std::string_view part : components_below(path, location.root)) {
    // Dropped without an error: below "/srv", the components "a\b" and "c" give "/srv/c".
    // remote_target therefore runs check_remote_components before it joins.
    if (!is_plain_remote_name(part)) continue;
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// Looks for the same characters that is_plain_remote_name adds to is_plain_name. The two must
// change together, or remote_join would drop a component that this check lets through.
Status check_remote_components(const RemoteLocation& location, std::string_view path) {
  // remote_join leaves such a component out, which would name another server path.
  for (const std::string_view part : components_below(path, location.root)) {
    if (part.find('\\') != std::string_view::npos)
      return fail(fmt::format(fmt::runtime(tr("A name on the server cannot hold \"\\\": {}",
                                              "Un nom sur le serveur ne peut pas contenir \"\\\" : {}")),
                              display_text(part)));
    if (part.find_first_of("\r\n") != std::string_view::npos)
      return fail(fmt::format(fmt::runtime(tr("A name on the server cannot hold a line break: {}",
                                              "Un nom sur le serveur ne peut pas contenir de saut de ligne : {}")),
                              display_text(part)));
  }
  return {};
}

Result<std::string> remote_target(const RemoteLocation& location, std::string_view path, bool strictly_below) {
  // The root counts as within itself, so the strict form has to rule it out separately.
  const bool inside = strictly_below ? path_within(path, location.root) && !same_path(path, location.root)
                                     : path_within(path, location.root);
  if (!inside)
    return fail(fmt::format(fmt::runtime(tr("Outside the remote folder: {}", "En dehors du dossier distant : {}")),
                            display_text(path)));
  if (Status plain = check_remote_components(location, path); !plain) return std::unexpected(plain.error());
  return remote_join(location, path);
}

namespace {
const char* protocol_name(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return "ftp";
    case RemoteProtocol::Sftp: return "sftp";
    case RemoteProtocol::WebDav: return "webdav";
  }
  return "ftp";
}
}  // namespace

const char* protocol_caption(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return "FTP";
    case RemoteProtocol::Sftp: return "SFTP";
    case RemoteProtocol::WebDav: return "WebDAV";
  }
  return "";
}

std::string remote_root_path(const RemoteParams& params) {
  return fmt::format("/REMOTE/{}/{}_{}", protocol_name(params.protocol), params.host, params.port);
}

std::string address_host(const std::string& host) {
  // A colon marks an IPv6 address: "::1" becomes "[::1]", while "[::1]" and a plain host name stay
  // as they are.
  return host.find(':') != std::string::npos && !host.starts_with('[') ? "[" + host + "]" : host;
}

std::string remote_url(const RemoteLocation& location, std::string_view path) {
  const RemoteParams& p = location.params;
  const char* scheme = "ftp";
  if (p.protocol == RemoteProtocol::Sftp) scheme = "sftp";
  if (p.protocol == RemoteProtocol::WebDav) scheme = p.insecure_http ? "http" : "https";
  // The port is written even when it is the usual one, unlike in remote_label. User name and path
  // go in as they are, without percent-encoding.
  return fmt::format("{}://{}@{}:{}{}", scheme, p.username, address_host(p.host), p.port, remote_join(location, path));
}

std::string remote_label(const RemoteParams& p) {
  const char* scheme = "ftp";
  std::uint16_t default_port = 21;
  if (p.protocol == RemoteProtocol::Sftp) scheme = "sftp", default_port = 22;
  if (p.protocol == RemoteProtocol::WebDav) scheme = "webdav", default_port = 443;
  if (p.port == default_port) return fmt::format("{}://{}", scheme, address_host(p.host));
  return fmt::format("{}://{}:{}", scheme, address_host(p.host), p.port);
}

// These three fill TransferOutcome by position, so a field added in its middle shifts the values.
// They leave link_failed false; a backend that lost its connection has to set it afterwards.
TransferOutcome transfer_done() { return {TransferKind::Done, {}, {}, {}, false}; }
TransferOutcome transfer_cancelled() { return {TransferKind::Cancelled, {}, {}, {}, false}; }
TransferOutcome transfer_failed(std::string error) { return {TransferKind::Failed, std::move(error), {}, {}, false}; }

// Either a job's control receiver, or a cap over the signal it was made from.
struct CancelSignal::Shared {
  struct Cap {
    // A copy, which keeps the outer signal's shared state alive and lets caps be nested. The
    // counter beside it is only pointed to.
    CancelSignal outer;
    const ByteCounter* counter;
    std::uint64_t most;
  };
  explicit Shared(Receiver<JobControl> receiver) : control(std::move(receiver)) {}
  explicit Shared(Cap c) : cap(std::move(c)) {}
  // Guards the receiver, which copies of the signal may use from several threads. A cap needs no
  // lock of its own: its fields do not change once made, and the outer signal locks for itself.
  std::mutex mutex;
  std::optional<Receiver<JobControl>> control;
  std::optional<Cap> cap;
};

CancelSignal CancelSignal::over(Receiver<JobControl> control) {
  CancelSignal signal;
  signal.shared_ = std::make_shared<Shared>(std::move(control));
  return signal;
}

// A signal with no shared state; is_cancelled and wait_conflict_choice both test for that first.
CancelSignal CancelSignal::never() { return {}; }

CancelSignal CancelSignal::capped(const ByteCounter& counter, std::uint64_t most) const {
  CancelSignal signal;
  signal.shared_ = std::make_shared<Shared>(Shared::Cap{*this, &counter, most});
  return signal;
}

bool CancelSignal::is_cancelled() const {
  if (!shared_) return false;
  // The cap is passed only above `most`: with a cap of 4096, byte 4096 is still accepted and 4097
  // cancels. The counter is looked at first, so a reply past its cap takes no message from the
  // job's channel.
  if (shared_->cap) return shared_->cap->counter->load() > shared_->cap->most || shared_->cap->outer.is_cancelled();
  std::lock_guard lock(shared_->mutex);
  return check_cancelled(*shared_->control);
}

std::optional<ConflictChoice> CancelSignal::wait_conflict_choice() const {
  if (!shared_) return std::nullopt;
  // The answer comes over the job's own channel, so the byte cap plays no part in it.
  if (shared_->cap) return shared_->cap->outer.wait_conflict_choice();
  std::lock_guard lock(shared_->mutex);
  // The bl:: is needed: inside the class the member of the same name hides the free function.
  return bl::wait_conflict_choice(*shared_->control);
}

Result<std::size_t> CancellableReader::read(std::span<char> buffer) {
  if (signal.is_cancelled()) {
    // The look above has already taken the Cancel from the channel, so a second one could say
    // false. The flag keeps the answer, and copies of this reader share it.
    cancelled->store(true);
    return fail(std::string(kTransferCancelledText));
  }
  Result<std::size_t> got = source(buffer);
  // Counts what really arrived: a read of 100 bytes into an 8192-byte buffer adds 100, while an
  // error or the end of the data adds nothing.
  if (got && *got > 0 && counter) counter->fetch_add(*got);
  return got;
}

std::string join_remote(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

void mark_links(RemoteFs& fs, const std::string& folder, std::vector<RemoteEntry>& entries) {
  const auto unmarked_folder = [](const RemoteEntry& e) { return e.is_dir && !e.is_link; };
  // Saves asking the server when the listing already shows links, or when it holds no folder that
  // could be an unmarked link.
  if (fs.listing_shows_links() || std::ranges::none_of(entries, unmarked_folder)) return;
  const std::optional<std::vector<std::string>> links = fs.links_in(folder);
  if (!links) return;
  // The set holds views into `links`, which must stay alive and unchanged as long as it is used.
  const std::unordered_set<std::string_view> named(links->begin(), links->end());
  for (RemoteEntry& entry : entries)
    if (named.contains(entry.name)) entry.is_link = true;
}

namespace {

// Stops at one character so that "/" stays "/", while "/a//" becomes "/a".
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

// The signs already in the listing are tried before resolved_folder, which may have to ask the
// server. The walk and `into` change only when the answer is Enter.
FolderWay enter_folder(RemoteFs& fs, TreeWalk& walk, const WalkedFolder& parent, const RemoteEntry& entry,
                       WalkedFolder& into) {
  if (entry.is_link) return FolderWay::Link;
  if (!entry.unique.empty() && walk.met.contains(entry.unique)) return FolderWay::Elsewhere;
  const std::string path = join_remote(parent.path, entry.name);
  std::optional<std::string> resolved = fs.resolved_folder(path);
  // A real subfolder is where its parent is, followed by its name; a server that reports the
  // path as asked tells nothing here, and the other signs stand alone.
  if (resolved && parent.resolved) {
    // Compared with the parent's resolved place, not its path, so a walk that began through a link
    // still works: with "/link" resolved to "/data", its folder "x" must resolve to "/data/x".
    if (without_trailing_slash(*resolved) != join_remote(without_trailing_slash(*parent.resolved), entry.name))
      return FolderWay::Elsewhere;
  }
  // An empty fact is never stored or looked up; otherwise the second folder without one would pass
  // for a folder already met.
  if (!entry.unique.empty()) walk.met.insert(entry.unique);
  into = {path, std::move(resolved)};
  return FolderWay::Enter;
}

namespace {

constexpr Text kLeadsElsewhere{
    "Not deleted: {} leads to a folder outside the one being deleted (a link the server lists as a folder), "
    "so it was not gone into.",
    "Non supprime : {} mene a un dossier en dehors de celui qui est supprime (un lien que le serveur liste comme "
    "un dossier) ; il n'a pas ete parcouru."};

// folder and child call each other down the tree and share one walk, so a folder met in one branch
// is recognised in another.
struct TreeRemoval {
  RemoteFs& fs;
  TreeWalk walk{};

  // A folder the walk may not go into goes as the link it is; what cannot go so stays, untouched.
  Status remove_unentered(const std::string& path, FolderWay way) {
    Status removed = fs.remove_file(path);
    // For Link the server's own error is passed on. For Elsewhere it is replaced by a text that
    // says why the folder was not entered, and that failure ends the whole removal.
    if (removed || way == FolderWay::Link) return removed;
    return fail(tr_filled(kLeadsElsewhere, display_text(path)));
  }

  Status folder(const WalkedFolder& at, int depth) {
    // The folder asked for is depth 1, so depth 64 is still handled and 65 refused. The refusal
    // comes on the way down, when entries handled earlier may already be gone.
    if (depth > kRemoteTreeDepth)
      return fail(fmt::format(fmt::runtime(tr("More than {} nested folders: {}", "Plus de {} dossiers imbriques : {}")),
                              kRemoteTreeDepth, at.path));
    Result<std::vector<RemoteEntry>> entries = fs.list_dir(at.path);
    if (!entries) return std::unexpected(entries.error());
    // Has to come before the loop: child relies on is_link to remove a link as a file instead of
    // descending.
    mark_links(fs, at.path, *entries);
    for (const RemoteEntry& entry : *entries) {
      if (Status removed = child(at, entry, depth + 1); !removed) return removed;
    }
    // Reached only when all the children are gone, since the first error returns above and leaves
    // the remaining entries alone.
    return fs.remove_dir(at.path);
  }

  Status child(const WalkedFolder& parent, const RemoteEntry& entry, int depth) {
    const std::string path = join_remote(parent.path, entry.name);
    if (!entry.is_dir || entry.is_link) return fs.remove_file(path);
    WalkedFolder into;
    if (const FolderWay way = enter_folder(fs, walk, parent, entry, into); way != FolderWay::Enter)
      return remove_unentered(path, way);
    return folder(into, depth);
  }
};

}  // namespace

Status RemoteFs::remove_remote_tree(const std::string& server_path, bool is_dir) {
  // The caller's is_dir may come from a listing that shows a link as a folder, so the server is
  // asked before anything is listed.
  if (!is_dir || is_link(server_path)) return remove_file(server_path);
  // The folder asked for is judged as its parent's listing would show it.
  const std::string parent = parent_path(server_path);
  TreeRemoval removal{*this};
  const WalkedFolder above{parent, resolved_folder(parent)};
  RemoteEntry self{file_name(server_path), 0, std::nullopt, true};
  WalkedFolder into;
  if (const FolderWay way = enter_folder(*this, removal.walk, above, self, into); way != FolderWay::Enter)
    return removal.remove_unentered(server_path, way);
  into.path = server_path;  // named as asked
  return removal.folder(into, 1);
}

std::string remote_temporary_sibling(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Keeps its slash and stays the target's folder, so the later rename does not move the file
  // between folders. A path without a slash is all name.
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A server may keep a file of its own under a name longer than the one it takes (lighttpd
  // stores a PUT under a longer name first), so a long name's temporary is no longer than the name.
  constexpr std::string_view kTag = ".brisklane-", kSuffix = ".part";
  constexpr std::size_t kLongName = 64;
  if (name.size() >= kLongName) {
    // Measures what the naming adds by trying a one-byte name. In the form the header gives that
    // is 1 + 11 + 12 + 5 = 29 bytes, so a 64-byte name keeps 35 and the whole is 64 again, while a
    // 63-byte name stays uncut and gives 92.
    const std::size_t added = random_sibling_name("x", kTag, kSuffix).size() - 1;
    // Cannot wrap below zero while the added part is shorter than kLongName. The loop then looks
    // at the first byte to be dropped: if byte 35 continues a two-byte character, keep falls to 34
    // and the character goes whole.
    std::size_t keep = name.size() - added;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // whole characters
    name = name.substr(0, keep);
  }
  return std::string(folder) + random_sibling_name(name, kTag, kSuffix);
}

TransferOutcome upload_through_sibling(const std::string& server_path, const SiblingUpload& steps) {
  const std::string temp = remote_temporary_sibling(server_path);
  // Must come before store, so that a process killed during the upload still leaves a record of
  // the temporary.
  NotedTemporary noted = note_server_temporary(steps.server, temp);
  TransferOutcome outcome = steps.store(temp);
  if (outcome.kind == TransferKind::Done)
    if (Status placed = steps.put_in_place(temp, server_path); !placed) outcome = transfer_failed(placed.error());
  // The order matters: link_failed is tested before remove, so nothing is asked over a dead
  // connection. A failed put_in_place made a fresh outcome with link_failed false, so there the
  // removal is tried.
  if (outcome.kind == TransferKind::Done || (!outcome.link_failed && steps.remove(temp))) {
    forget_server_temporary(noted);
    return outcome;
  }
  // Released and not forgotten: the record stays on disk for a later connection, and the outcome
  // carries both names so the job can try first.
  release_server_temporary(noted);
  outcome.left_on_server = temp;
  outcome.left_record = noted.record;
  return outcome;
}


namespace {

Status write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 sets no errno, so EIO stands in for it; going round again could loop without
    // end.
    if (n <= 0) return fail(os_error_text(n < 0 ? errno : EIO));
    // A write may take only part: 5000 of 8192 bytes leaves 3192 for the next round.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

DownloadTarget::DownloadTarget(std::string target, std::string temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

DownloadTarget::DownloadTarget(DownloadTarget&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {
  // A moved-from string may keep its text, and the old object's destructor would then unlink the
  // file the new one is writing.
  other.temp_.clear();
}

// Does nothing after a successful commit, which leaves fd_ at -1 and temp_ empty. After a failed
// one temp_ is still set and the sibling goes.
DownloadTarget::~DownloadTarget() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

namespace {

// A new hidden sibling of `local_path`, created exclusively without following links, mode 0666
// under the umask as a file the download created itself would have: its path and descriptor.
Result<std::pair<std::string, int>> create_hidden_sibling(const std::string& local_path) {
  const std::string folder = has_parent(local_path) ? parent_path(local_path) : ".";
  const std::string name = file_name(local_path);
  for (int attempt = 0;; ++attempt) {
    // Listed first: a killed download's sibling goes at the next start.
    std::string temp = join_path(folder, listed_sibling_name(folder, name, DOWNLOAD_SIBLING, TempKind::File));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A taken name leads to another round with a newly made one. Attempts 0 to 99 go round again,
    // so the 101st collision is returned as an error.
    if (fd < 0 && errno == EEXIST && attempt < 100) continue;
    if (fd < 0) return fail(os_error_text(errno));
    return std::pair{std::move(temp), fd};
  }
}

}  // namespace

Result<DownloadTarget> DownloadTarget::create(const std::string& local_path) {
  Result<std::pair<std::string, int>> made = create_hidden_sibling(local_path);
  if (!made) return fail(std::move(made.error()));
  struct stat existing{};
  // fchmod ignores the umask, so an existing 0664 stays 0664 where open under umask 022 gave 0644.
  // A missing target, or one that is not a regular file, leaves the creation mode.
  if (::stat(local_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(made->second, existing.st_mode & 07777);  // a replaced file keeps its permissions
  // Until this object exists nothing owns the descriptor and the file, so a return added between
  // the creation and here would leak both.
  return DownloadTarget(local_path, std::move(made->first), made->second);
}

Result<std::string> reserve_download_sibling(const std::string& local_path) {
  Result<std::pair<std::string, int>> made = create_hidden_sibling(local_path);
  if (!made) return fail(std::move(made.error()));
  ::close(made->second);
  // The empty file stays on disk under this path, and from here on the caller has to rename or
  // remove it.
  return std::move(made->first);
}

Status DownloadTarget::write(std::span<const char> bytes) { return write_all(fd_, bytes); }

Status DownloadTarget::commit() {
  // Taken out first so that no return below leaves the destructor to close it a second time. A
  // write after commit would fail, as fd_ is then -1.
  const int fd = std::exchange(fd_, -1);
  // A download that takes the place of a file holding data is on the disk first: a failing disk
  // reports it while the older file is still there. An empty name (the sibling a free name
  // reserved) has nothing to lose and is not waited for.
  struct stat held {};
  if (::lstat(target_.c_str(), &held) == 0 && held.st_size > 0 && ::fsync(fd) != 0) {
    // Saved because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  // close can be the first call to report a delayed write error, so it is checked before the
  // rename, while the older file is still in place.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(os_error_text(errno));
  // Only after the rename: on the failures above temp_ still names the sibling, and the destructor
  // removes it.
  temp_.clear();
  return {};
}

}  // namespace bl
