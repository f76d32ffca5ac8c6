// Inside the SFTP backend only: the bytes of the two requests the backend sends on the
// session's channel itself (WRITE, and OpenSSH's limits extension) and of their replies.
// libssh 0.10 has no pipelined writer and no call for the limits; everything else (the
// transport, the session, every other request) stays libssh's.
// Does not: touch a channel (the pure framing below is what its unit tests see).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace bl {

inline constexpr std::uint8_t kFxpWrite = 6;
inline constexpr std::uint8_t kFxpStatus = 101;
inline constexpr std::uint8_t kFxpExtended = 200;
inline constexpr std::uint8_t kFxpExtendedReply = 201;

// The fixed part of a WRITE packet: length 4, type 1, request id 4, handle length 4,
// offset 8, data length 4. The handle's bytes come on top.
inline constexpr std::size_t kWriteFixedBytes = 25;

// A whole WRITE packet, its length field first, into `out` (cleared first, so one buffer
// serves a whole upload).
void frame_write(std::vector<char>& out, std::uint32_t id, std::string_view handle, std::uint64_t offset,
                 std::span<const char> data);

// The extended request "limits@openssh.com", its length field first.
std::vector<char> frame_limits_request(std::uint32_t id);

// The length a packet's 4-byte length field announces.
std::uint32_t packet_length(std::span<const char, 4> field);

// The most a reply to either request may announce: a longer one means the stream is not
// where it should be.
inline constexpr std::uint32_t kLongestReply = 1024 * 1024;

// One reply packet after its length field: its type, request id and the bytes after them.
struct Reply {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::span<const char> body;
};
Result<Reply> split_reply(std::span<const char> packet);

struct StatusReply {
  std::uint32_t code = 0;
  std::string message;  // the language tag that may follow is dropped
};
Result<StatusReply> parse_status(std::span<const char> body);
// The code's text, ": " and the message ("No such file: No such file"), the code's text alone
// without a message; empty for a code of no known text.
std::string status_text(const StatusReply& status);

// What OpenSSH's server announces of itself; 0 means no limit.
struct SftpLimits {
  std::uint64_t packet = 0;
  std::uint64_t read = 0;
  std::uint64_t write = 0;
  std::uint64_t open_handles = 0;
};
Result<SftpLimits> parse_limits(std::span<const char> body);

// The data bytes one WRITE carries: within the packet limit (262144 unless the server
// announced a smaller packet), the server's largest write when it announced one, and the
// 32 KiB packet every server takes; at least 1. None when even the packet limit leaves no
// room beside the handle.
std::optional<std::size_t> write_piece_bytes(const std::optional<SftpLimits>& limits, std::size_t handle_bytes);

}  // namespace bl
