// Downloads and uploads. Both write a temporary sibling of the target and put it in place
// only when every byte has arrived, so a cancelled or failed transfer leaves the old file
// (a download through the shared DownloadTarget, an upload through a remote sibling).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "core/os_error.h"
#include "core/paths.h"
#include "remote/sftp/session.h"

namespace bl {
namespace {

// One transfer buffer per transfer, read or written in one piece per round.
constexpr std::size_t kBufferBytes = 262144;
// A READ before the first data reply asks for a packet's worth (the DATA header is 13 bytes).
constexpr std::uint32_t kFirstRead = kBufferBytes - 13;
constexpr std::size_t kReadsInFlight = 16;

struct PendingRead {
  std::uint32_t id;
  std::uint64_t offset;
  std::uint32_t length;
};

// Reads of one remote file, up to 16 in flight at consecutive offsets once the first
// reply has told the length the server serves.
class ReadPipeline {
 public:
  ReadPipeline(Connection& c, sftp_file file) : c_(c), file_(file) {}
  ~ReadPipeline() { drop_in_flight(); }

  // The next bytes into `buffer` (at least kBufferBytes long): a count, 0 at the end.
  Result<std::size_t> next(char* buffer) {
    if (Status sent = fill(); !sent) return std::unexpected(sent.error());
    if (in_flight_.empty()) return std::size_t{0};
    const PendingRead read = in_flight_.front();
    in_flight_.pop_front();
    int got = 0;
    {
      Guarded call(c_, "READ");
      got = sftp_async_read(file_, buffer, read.length, read.id);
    }
    if (got < 0) {
      const bool status = sftp_get_error(c_.sftp) > 0;
      std::string error = sftp_failure(c_, StatusText::MessageOnly);
      if (!status) in_flight_.clear();  // the channel is gone: nothing more will answer
      return fail(std::move(error));
    }
    if (got == 0) {
      ended_ = true;
      return std::size_t{0};
    }
    if (!sized_) {
      sized_ = true;
      length_ = static_cast<std::uint32_t>(got);
    }
    if (static_cast<std::uint32_t>(got) < read.length) {
      // A short reply: the requests behind it asked for the wrong bytes.
      drop_in_flight();
      next_offset_ = read.offset + static_cast<std::uint64_t>(got);
    }
    return static_cast<std::size_t>(got);
  }

  // Waits out the replies still expected so none is left behind on the session.
  void drop_in_flight() {
    std::vector<char> scratch;
    while (!in_flight_.empty() && !c_.watchdog.fired()) {
      const PendingRead read = in_flight_.front();
      in_flight_.pop_front();
      scratch.resize(read.length);
      Guarded call(c_, "READ");
      if (sftp_async_read(file_, scratch.data(), read.length, read.id) < 0 && sftp_get_error(c_.sftp) <= 0) break;
    }
    in_flight_.clear();
  }

 private:
  Status fill() {
    const std::size_t depth = sized_ ? kReadsInFlight : 1;
    while (!ended_ && in_flight_.size() < depth) {
      sftp_seek64(file_, next_offset_);
      int id = 0;
      {
        Guarded call(c_, "READ");
        id = sftp_async_read_begin(file_, length_);
      }
      if (id < 0) return fail(sftp_failure(c_));
      in_flight_.push_back({static_cast<std::uint32_t>(id), next_offset_, length_});
      next_offset_ += length_;
    }
    return {};
  }

  Connection& c_;
  sftp_file file_;
  std::deque<PendingRead> in_flight_;
  std::uint64_t next_offset_ = 0;
  std::uint32_t length_ = kFirstRead;
  bool sized_ = false;
  bool ended_ = false;
};

void close_remote(Connection& c, sftp_file file) {
  if (connection_gone(c)) {
    sftp_close(file);  // frees the handle; the socket is already shut
    return;
  }
  Guarded call(c, "CLOSE");
  sftp_close(file);
}

// The download's loop: reads the remote file into the open local temporary file.
TransferOutcome copy_down(Connection& c, sftp_file file, DownloadTarget& local, ByteCounter& counter,
                          const CancelSignal& signal) {
  std::vector<char> buffer(kBufferBytes);
  ReadPipeline reads(c, file);
  for (;;) {
    if (signal.is_cancelled()) return transfer_cancelled();
    Result<std::size_t> got = reads.next(buffer.data());
    if (!got) return transfer_failed(got.error());
    if (*got == 0) return transfer_done();
    if (Status written = local.write(std::span(buffer.data(), *got)); !written)
      return transfer_failed(written.error());
    counter.fetch_add(*got);
  }
}

}  // namespace

TransferOutcome SftpBackend::download(const std::string& server_path, const std::string& local_path,
                                      ByteCounter& counter, const CancelSignal& signal) {
  if (auto gone = connection_gone(*c_)) return transfer_failed(*gone);
  sftp_file file = nullptr;
  {
    Guarded call(*c_, "OPEN");
    file = sftp_open(c_->sftp, server_path.c_str(), O_RDONLY, 0);
  }
  if (file == nullptr) return transfer_failed(sftp_failure(*c_));
  // Nothing local is touched before this check.
  if (signal.is_cancelled()) {
    close_remote(*c_, file);
    return transfer_cancelled();
  }
  Result<DownloadTarget> local = DownloadTarget::create(local_path);
  if (!local) {
    close_remote(*c_, file);
    return transfer_failed(local.error());
  }
  TransferOutcome outcome = copy_down(*c_, file, *local, counter, signal);
  close_remote(*c_, file);
  if (outcome.kind == TransferKind::Done)
    if (Status placed = local->commit(); !placed) outcome = transfer_failed(placed.error());
  return outcome;
}

namespace {

constexpr std::size_t kWritesInFlight = 64;

// WRITE requests of one remote file at consecutive offsets, up to 64 awaiting their replies (as
// OpenSSH's client keeps), sent on the session's channel (libssh 0.10 waits for each write's reply before the next).
// Every way out waits the outstanding replies out, or cuts the connection when it cannot, so
// the session is never handed back to libssh with a reply of ours still on its way.
class WriteWindow {
 public:
  WriteWindow(Connection& c, sftp_file file, std::size_t piece)
      : c_(c),
        handle_(static_cast<const char*>(ssh_string_data(file->handle)), ssh_string_len(file->handle)),
        piece_(piece) {}
  ~WriteWindow() { (void)settle(); }
  WriteWindow(const WriteWindow&) = delete;
  WriteWindow& operator=(const WriteWindow&) = delete;

  // Sends the bytes as requests; a failed reply met on the way fails the write.
  Status send(std::span<const char> bytes) {
    while (!bytes.empty()) {
      if (outstanding_.size() >= kWritesInFlight)
        if (Status taken = take_reply(); !taken) return taken;
      const std::span<const char> piece = bytes.first(std::min(bytes.size(), piece_));
      const std::uint32_t id = next_request_id(c_);
      frame_write(packet_, id, handle_, offset_, piece);
      if (Status sent = send_raw(c_, packet_); !sent) {
        abandon(c_);  // part of a packet may be on its way
        outstanding_.clear();
        return sent;
      }
      outstanding_.push_back(id);
      offset_ += piece.size();
      bytes = bytes.subspan(piece.size());
    }
    return {};
  }

  // Waits for every outstanding reply; the first failure among them, if any.
  Status settle() {
    Status first{};
    while (!outstanding_.empty()) {
      Status taken = take_reply();
      if (!taken && first) first = taken;
    }
    return first;
  }

 private:
  // One reply: a status 0 is a write kept; any other status fails with the server's message.
  Status take_reply() {
    Result<Reply> reply = read_raw(c_, reply_bytes_);
    const auto known = reply ? std::ranges::find(outstanding_, reply->id) : outstanding_.end();
    if (!reply || known == outstanding_.end()) {
      abandon(c_);  // no reply will come, or the stream is not where it should be
      outstanding_.clear();
      return fail(reply ? std::string("unexpected response packet") : reply.error());
    }
    outstanding_.erase(known);
    if (reply->type != kFxpStatus) return fail("unexpected response packet");
    Result<StatusReply> status = parse_status(reply->body);
    if (!status) return fail(status.error());
    if (status->code == SSH_FX_OK) return {};
    if (!status->message.empty()) return fail(status->message);
    // A server of version 3 may send the code alone.
    std::string code_text = status_text(*status);
    return fail(code_text.empty() ? std::string("Failure") : std::move(code_text));
  }

  Connection& c_;
  std::string handle_;
  std::size_t piece_;
  std::uint64_t offset_ = 0;
  std::deque<std::uint32_t> outstanding_;
  std::vector<char> packet_;
  std::vector<char> reply_bytes_;
};

// The upload's loop and end: the local file's bytes, then fsync when offered. The local file
// is read in whole pieces, about 256 KiB at a time.
TransferOutcome copy_up(Connection& c, int local, sftp_file file, ByteCounter& counter, const CancelSignal& signal) {
  const std::optional<std::size_t> piece = write_piece_bytes(c.limits, ssh_string_len(file->handle));
  if (!piece) return transfer_failed("configured SFTP packet limit is too small for a write");
  std::vector<char> buffer(std::max<std::size_t>(1, kBufferBytes / *piece) * *piece);
  {
    WriteWindow window(c, file, *piece);
    for (;;) {
      if (signal.is_cancelled()) return transfer_cancelled();
      ssize_t n = 0;
      do n = ::read(local, buffer.data(), buffer.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) return transfer_failed(os_error_text(errno));
      if (n == 0) break;
      if (Status sent = window.send(std::span(buffer.data(), static_cast<std::size_t>(n))); !sent)
        return transfer_failed(sent.error());
      counter.fetch_add(static_cast<std::uint64_t>(n));
    }
    if (Status kept = window.settle(); !kept) return transfer_failed(kept.error());
  }
  if (c.has_fsync) {
    Guarded call(c, "FSYNC");
    if (sftp_fsync(file) != 0) return transfer_failed(sftp_failure(c));
  }
  return transfer_done();
}

// Puts the finished temporary file in the target's place. libssh 0.10 sends only the plain
// RENAME, which OpenSSH refuses onto an existing name, so an old target is removed first;
// when the rename then fails after an old target was removed, the temporary file is the only
// copy left and stays. With no old target removed it is no copy of anything the user had.
Status replace_remote(Connection& c, const std::string& temp, const std::string& target, bool& keep_temp) {
  {
    Guarded call(c, "RENAME");
    if (sftp_rename(c.sftp, temp.c_str(), target.c_str()) == 0) return {};
  }
  if (c.watchdog.fired()) return fail(stalled_text(c));
  bool old_removed = false;
  {
    Guarded call(c, "REMOVE");
    old_removed = sftp_unlink(c.sftp, target.c_str()) == 0;
    if (!old_removed && sftp_get_error(c.sftp) != SSH_FX_NO_SUCH_FILE) return fail(sftp_failure(c));
  }
  Guarded call(c, "RENAME");
  if (sftp_rename(c.sftp, temp.c_str(), target.c_str()) == 0) return {};
  keep_temp = old_removed;
  return fail(sftp_failure(c));
}

}  // namespace

TransferOutcome SftpBackend::upload(const std::string& local_path, const std::string& server_path,
                                    ByteCounter& counter, const CancelSignal& signal) {
  const std::string local_copy = local_path;
  const int local = ::open(local_copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (local < 0) return transfer_failed(os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{local};
  if (auto gone = connection_gone(*c_)) return transfer_failed(*gone);

  // A replaced file keeps its permissions; a new one gets the server's defaults.
  mode_t mode = 0666;
  {
    Guarded call(*c_, "STAT");
    if (sftp_attributes old = sftp_stat(c_->sftp, server_path.c_str())) {
      if ((old->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (old->permissions & 0xF000) == 0x8000)
        mode = old->permissions & 07777;
      sftp_attributes_free(old);
    }
  }
  const std::string temp = remote_temporary_sibling(server_path);
  NotedTemporary noted = note_server_temporary(record_key_, temp);
  sftp_file file = nullptr;
  {
    Guarded call(*c_, "OPEN");
    file = sftp_open(c_->sftp, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, mode);
  }
  if (file == nullptr) {
    TransferOutcome refused = transfer_failed(sftp_failure(*c_));
    refused.link_failed = connection_gone(*c_) || channel_lost(*c_);
    if (refused.link_failed) release_server_temporary(noted);  // the open may have reached the server
    else forget_server_temporary(noted);
    return refused;
  }

  TransferOutcome outcome = copy_up(*c_, local, file, counter, signal);
  if (connection_gone(*c_) || channel_lost(*c_)) {
    sftp_close(file);  // frees the handle; nothing can be sent any more
    if (outcome.kind == TransferKind::Done) outcome = transfer_failed(std::string(kConnectionLost));
    outcome.left_on_server = temp;
    outcome.left_record = noted.record;
    outcome.link_failed = true;
    release_server_temporary(noted);
    return outcome;
  }
  int closed = 0;
  {
    Guarded call(*c_, "CLOSE");
    closed = sftp_close(file);  // the server's status tells whether the bytes were kept
  }
  if (outcome.kind == TransferKind::Done && closed != 0) outcome = transfer_failed(sftp_failure(*c_));
  bool keep_temp = false;
  if (outcome.kind == TransferKind::Done)
    if (Status placed = replace_remote(*c_, temp, server_path, keep_temp); !placed)
      outcome = transfer_failed(placed.error());
  if (outcome.kind != TransferKind::Done && !keep_temp && !connection_gone(*c_)) {
    Guarded call(*c_, "REMOVE");
    sftp_unlink(c_->sftp, temp.c_str());
  }
  // A temporary kept on purpose holds the only copy of the bytes: it is the user's now.
  if (outcome.kind == TransferKind::Done || keep_temp || !connection_gone(*c_)) forget_server_temporary(noted);
  else release_server_temporary(noted);
  return outcome;
}

}  // namespace bl
