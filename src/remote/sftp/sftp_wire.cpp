/*
 * Turns SFTP requests into bytes and reply bytes into values, working on memory buffers alone. An
 * outgoing packet starts with four placeholder bytes, takes its fields in order and gets its real
 * length last. A reply, already without its length field, goes through split_reply for its type
 * and id, and the body that leaves can then be read by parse_status or parse_limits. All parsing
 * uses one Cursor that checks the remaining size before taking bytes, so a truncated reply becomes
 * an error. write_piece_bytes decides how much data a framed WRITE may hold.
 */
#include "remote/sftp/sftp_wire.h"

#include <algorithm>
#include <array>

namespace bl {
namespace {

constexpr std::string_view kLimitsName = "limits@openssh.com";
constexpr std::size_t kPacketLimit = 262144;
constexpr std::size_t kPlainWritePacket = 32768;

void put32(std::vector<char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put64(std::vector<char>& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v >> 32));
  put32(out, static_cast<std::uint32_t>(v));
}

// Writes the packet's length into its first four bytes once the rest is in.
void close_length(std::vector<char>& out) {
  // The field does not count its own four bytes. The placeholder must already be in `out`, or the
  // subtraction would wrap.
  const auto length = static_cast<std::uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
}

// Reads big-endian fields off the front of a reply's bytes.
struct Cursor {
  // A view, not a copy: it shrinks from the front as fields are taken.
  std::span<const char> rest;

  std::optional<std::uint64_t> number(std::size_t bytes) {
    if (rest.size() < bytes) return std::nullopt;
    std::uint64_t v = 0;
    // Without the unsigned cast, a byte from 0x80 up would sign-extend where char is signed and
    // overwrite the higher bytes. 00 00 01 2C reads as 300.
    for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(rest[i]);
    rest = rest.subspan(bytes);
    return v;
  }
  std::optional<std::string> text() {
    const std::optional<std::uint64_t> length = number(4);
    // On this failure the four length bytes are already consumed, so the cursor cannot be used to
    // retry.
    if (!length || rest.size() < *length) return std::nullopt;
    std::string out(rest.data(), static_cast<std::size_t>(*length));
    rest = rest.subspan(static_cast<std::size_t>(*length));
    return out;
  }
};

}  // namespace

void frame_write(std::vector<char>& out, std::uint32_t id, std::string_view handle, std::uint64_t offset,
                 std::span<const char> data) {
  out.clear();
  out.reserve(kWriteFixedBytes + handle.size() + data.size());
  put32(out, 0);
  out.push_back(static_cast<char>(kFxpWrite));
  put32(out, id);
  put32(out, static_cast<std::uint32_t>(handle.size()));
  out.insert(out.end(), handle.begin(), handle.end());
  put64(out, offset);
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // With a 4-byte handle and 100 data bytes the packet is 129 bytes and its length field says 125.
  close_length(out);
}

std::vector<char> frame_limits_request(std::uint32_t id) {
  std::vector<char> out;
  put32(out, 0);
  out.push_back(static_cast<char>(kFxpExtended));
  put32(out, id);
  put32(out, static_cast<std::uint32_t>(kLimitsName.size()));
  out.insert(out.end(), kLimitsName.begin(), kLimitsName.end());
  close_length(out);
  return out;
}

std::uint32_t packet_length(std::span<const char, 4> field) {
  return static_cast<std::uint32_t>(*Cursor{field}.number(4));
}

Result<Reply> split_reply(std::span<const char> packet) {
  Cursor at{packet};
  const std::optional<std::uint64_t> type = at.number(1);
  const std::optional<std::uint64_t> id = at.number(4);
  if (!type || !id) return fail("unexpected response packet");
  // The body points into `packet`, so the Reply is valid only while those bytes stay unchanged.
  return Reply{static_cast<std::uint8_t>(*type), static_cast<std::uint32_t>(*id), at.rest};
}

Result<StatusReply> parse_status(std::span<const char> body) {
  Cursor at{body};
  const std::optional<std::uint64_t> code = at.number(4);
  if (!code) return fail("unexpected response packet");
  // Servers of version 3 may end the reply after the code.
  std::optional<std::string> message = at.rest.empty() ? std::string() : at.text();
  if (!message) return fail("unexpected response packet");
  return StatusReply{static_cast<std::uint32_t>(*code), std::move(*message)};
}

std::string status_text(const StatusReply& status) {
  constexpr std::array<const char*, 9> kCodeTexts = {
      "Ok", "Eof", "No such file", "Permission denied", "Failure", "Bad message", "No connection", "Connection lost",
      "Operation unsupported"};
  if (status.code >= kCodeTexts.size()) return {};
  if (status.message.empty()) return kCodeTexts[status.code];
  return std::string(kCodeTexts[status.code]) + ": " + status.message;
}

Result<SftpLimits> parse_limits(std::span<const char> body) {
  Cursor at{body};
  const auto packet = at.number(8);
  const auto read = at.number(8);
  const auto write = at.number(8);
  const auto handles = at.number(8);
  if (!packet || !read || !write || !handles) return fail("unexpected response packet");
  return SftpLimits{*packet, *read, *write, *handles};
}

std::optional<std::size_t> write_piece_bytes(const std::optional<SftpLimits>& limits, std::size_t handle_bytes) {
  std::size_t packet = kPacketLimit;
  // The minimum is taken in 64 bits before narrowing, so a huge announced value cannot be cut to a
  // small one.
  if (limits && limits->packet != 0) packet = static_cast<std::size_t>(std::min<std::uint64_t>(packet, limits->packet));
  // Tested before the unsigned subtraction below, which would otherwise wrap; equality leaves no
  // data byte.
  if (packet <= kWriteFixedBytes + handle_bytes) return std::nullopt;
  std::size_t piece = packet - kWriteFixedBytes - handle_bytes;
  if (limits && limits->write != 0) piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limits->write));
  // A WRITE stays within the 32 KiB packet every server takes, whatever larger one it announces.
  const std::size_t plain =
      kPlainWritePacket > kWriteFixedBytes + handle_bytes ? kPlainWritePacket - kWriteFixedBytes - handle_bytes : 1;
  // With a 4-byte handle and no announced limits, piece is 262144 - 29 = 262115 and plain 32768 -
  // 29 = 32739, so 32739 wins; copy_up then reads eight such pieces at a time.
  piece = std::min(piece, plain);
  return piece;
}

}  // namespace bl
