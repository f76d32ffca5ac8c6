// The requests the backend sends on the SFTP session's channel itself, beside libssh.
#include <sys/socket.h>

#include "remote/sftp/session.h"

namespace bl {
namespace {

constexpr const char* kLimitsExtension = "limits@openssh.com";

// The text of a channel call that returned `rc` (0: nothing before the session's time-out, or
// the end of the stream).
std::string channel_failure(const Connection& c, int rc) {
  // Tested first because the guard's own shutdown can also make the channel look closed, and a
  // stall would then read as a lost connection.
  if (c.watchdog.fired()) return stalled_text(c);
  if (channel_lost(c)) return std::string(kConnectionLost);
  return rc < 0 ? libssh_failure(c) : stalled_text(c);
}

// Loops because one channel read may return fewer bytes than asked: for 10 bytes arriving as 4 and
// 6, `into` moves on by 4 and 6 are still wanted. Each pass arms a new deadline, so the time limit
// covers one wait and not the whole packet. A size of 0 succeeds without reading.
Status read_exactly(Connection& c, char* into, std::size_t size) {
  while (size > 0) {
    int got = 0;
    {
      Guarded call(c, "READ");
      got = ssh_channel_read(c.sftp->channel, into, static_cast<std::uint32_t>(size), 0);
    }
    if (got <= 0) return fail(channel_failure(c, got));
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

std::uint32_t next_request_id(Connection& c) { return ++c.sftp->id_counter; }

Status send_raw(Connection& c, std::span<const char> packet) {
  while (!packet.empty()) {
    int sent = 0;
    {
      Guarded call(c, "WRITE");
      sent = ssh_channel_write(c.sftp->channel, packet.data(), static_cast<std::uint32_t>(packet.size()));
    }
    if (sent <= 0) return fail(channel_failure(c, sent));
    packet = packet.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<Reply> read_raw(Connection& c, std::vector<char>& storage) {
  char field[4];
  if (Status got = read_exactly(c, field, sizeof field); !got) return std::unexpected(got.error());
  const std::uint32_t length = packet_length(field);
  // Checked before the resize, so a length sent by the server cannot force a huge allocation. The
  // packet's body is then still unread, which is why the caller must abandon the connection.
  if (length > kLongestReply) return fail("unexpected response packet");
  storage.resize(length);
  if (Status got = read_exactly(c, storage.data(), length); !got) return std::unexpected(got.error());
  return split_reply(storage);
}

// Only shuts the socket down; the session and its descriptor stay until Connection's destructor
// frees them. The flag makes `connection_gone` turn later requests away.
void abandon(Connection& c) {
  c.abandoned = true;
  if (c.ssh && ssh_get_fd(c.ssh) >= 0) shutdown(ssh_get_fd(c.ssh), SHUT_RDWR);
}

Result<std::optional<SftpLimits>> ask_limits(Connection& c) {
  if (sftp_extension_supported(c.sftp, kLimitsExtension, "1") != 1) return std::optional<SftpLimits>();
  // Drawn from libssh's own counter, so this id and those of its later requests follow one
  // sequence.
  const std::uint32_t id = next_request_id(c);
  std::vector<char> storage;
  const Status sent = send_raw(c, frame_limits_request(id));
  Result<Reply> reply = sent ? read_raw(c, storage) : std::unexpected(sent.error());
  if (!reply) {
    abandon(c);
    return std::unexpected(reply.error());
  }
  if (reply->id != id) {
    abandon(c);
    return fail("unexpected response packet");
  }
  // The whole packet has been read and its id matches, so the failures from here on leave the
  // stream at a packet boundary and need no `abandon`.
  if (reply->type == kFxpStatus) {
    Result<StatusReply> status = parse_status(reply->body);
    if (!status) return std::unexpected(status.error());
    const std::string text = status_text(*status);
    return fail(text.empty() ? status->message : text);
  }
  if (reply->type != kFxpExtendedReply) return fail("Unexpected packet");
  Result<SftpLimits> limits = parse_limits(reply->body);
  if (!limits) return std::unexpected(limits.error());
  return std::optional<SftpLimits>(*limits);
}

}  // namespace bl
