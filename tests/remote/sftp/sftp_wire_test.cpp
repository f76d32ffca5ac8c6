// The bytes of the WRITE and limits requests and the parsing of their replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/sftp/sftp_wire.h"

namespace bl {
namespace {

std::string bytes_of(const std::vector<char>& v) { return std::string(v.begin(), v.end()); }
// The span only views the string, so the string must outlive it; a temporary passed inside a call
// lasts until that full expression ends.
std::span<const char> span_of(const std::string& s) { return std::span(s.data(), s.size()); }

TEST(SftpWire, WriteAndLimitsRequestsByteForByte) {
  // The leftover bytes show that frame_write replaces what the buffer held instead of appending to
  // it.
  std::vector<char> out = {'s', 't', 'a', 'l', 'e'};
  const std::string data = "xyz";
  frame_write(out, 0x01020304, "HAND", 0x1122334455667788, span_of(data));
  // 0x1c is 28: type 1, id 4, handle length 4, handle 4, offset 8, data length 4, data 3. The
  // explicit size is needed because the literal holds zero bytes, where a plain const char* would
  // stop.
  const std::string write(
      "\x00\x00\x00\x1c"  // what follows the length field
      "\x06"
      "\x01\x02\x03\x04"
      "\x00\x00\x00\x04"
      "HAND"
      "\x11\x22\x33\x44\x55\x66\x77\x88"
      "\x00\x00\x00\x03"
      "xyz",
      4 + 28);
  EXPECT_EQ(bytes_of(out), write);
  // 32 bytes in all, less 4 of handle and 3 of data, leaves 25 fixed bytes, and those include the
  // length field itself.
  EXPECT_EQ(out.size(), kWriteFixedBytes + 4 + data.size());
  EXPECT_EQ(packet_length(std::span<const char, 4>(out.data(), 4)), out.size() - 4);

  // 0x1b is 27: type 1, id 4, name length 4 and the 18 (0x12) characters of the name.
  const std::string limits(
      "\x00\x00\x00\x1b"
      "\xc8"
      "\x00\x00\x00\x07"
      "\x00\x00\x00\x12"
      "limits@openssh.com",
      4 + 27);
  EXPECT_EQ(bytes_of(frame_limits_request(7)), limits);
}

TEST(SftpWire, StatusReplies) {
  // No length field in front: split_reply takes a packet whose length has already been read off.
  // The sum counts type, id, code, message (4 + 7) and language tag (4 + 2).
  const std::string with_tag(
      "\x65"
      "\x00\x00\x00\x09"
      "\x00\x00\x00\x04"
      "\x00\x00\x00\x07"
      "Failure"
      "\x00\x00\x00\x02"
      "en",
      1 + 4 + 4 + 11 + 6);
  Result<Reply> reply = split_reply(span_of(with_tag));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->type, kFxpStatus);
  EXPECT_EQ(reply->id, 9u);
  Result<StatusReply> status = parse_status(reply->body);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 4u);
  EXPECT_EQ(status->message, "Failure");
  EXPECT_EQ(status_text(*status), "Failure: Failure");
  EXPECT_EQ(status_text({3, "denied"}), "Permission denied: denied");
  EXPECT_EQ(status_text({4, ""}), "Failure");
  // A code with no text of its own gives an empty string, even when the server sent a message.
  EXPECT_EQ(status_text({9, "odd"}), "");

  // A version 3 server may stop after the code.
  const std::string bare("\x00\x00\x00\x00", 4);
  Result<StatusReply> ok = parse_status(span_of(bare));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->code, 0u);
  EXPECT_EQ(ok->message, "");

  // Once anything follows the code it must be complete, unlike the bare code above. "Fail" is a
  // separate literal because F is a hex digit and would otherwise join the \x09 escape.
  const std::string cut_messages[] = {
      std::string("\x00\x00", 2),                       // the code cut
      std::string("\x00\x00\x00\x04\x00\x00\x00\x09" "Fail", 12),  // the message shorter than it says
      std::string("\x00\x00\x00\x04\x00\x00", 6),       // the message length cut
  };
  for (const std::string& cut : cut_messages) {
    SCOPED_TRACE(cut.size());
    Result<StatusReply> bad = parse_status(span_of(cut));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "unexpected response packet");
  }
  // Four bytes cannot hold the type and the four-byte id.
  EXPECT_FALSE(split_reply(span_of(std::string("\x65\x00\x00\x00", 4))));
}

TEST(SftpWire, LimitsReply) {
  std::string body;
  // Four big-endian 64-bit numbers, in the order packet, read, write, open handles. The last needs
  // more than 32 bits, so a reader that truncates would fail.
  for (std::uint64_t v : {std::uint64_t{262144}, std::uint64_t{261120}, std::uint64_t{261120}, std::uint64_t{1} << 40})
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>((v >> shift) & 0xFF));
  Result<SftpLimits> limits = parse_limits(span_of(body));
  ASSERT_TRUE(limits) << limits.error();
  EXPECT_EQ(limits->packet, 262144u);
  EXPECT_EQ(limits->read, 261120u);
  EXPECT_EQ(limits->write, 261120u);
  EXPECT_EQ(limits->open_handles, std::uint64_t{1} << 40);
  // One byte short of the 32 that the four numbers take.
  EXPECT_FALSE(parse_limits(span_of(body.substr(0, 31))));
}

TEST(SftpWire, WritePieces) {
  struct Case {
    const char* what;
    std::optional<SftpLimits> limits;
    std::size_t handle;
    std::optional<std::size_t> piece;
  };
  // The usual piece is 32768 - 25 fixed bytes - 4 of handle = 32739. A handle that alone overflows
  // 32 KiB still gets one byte per packet while the packet limit has room. A limit of 0 means none
  // was announced. With a packet limit of 29 and a 4-byte handle nothing is left for data, so
  // there is no piece size at all.
  const Case cases[] = {
      {"no limits: within 32 KiB", std::nullopt, 4, 32739},
      {"no limits, a handle past 32 KiB", std::nullopt, 40000, 1},
      {"no limits, no room in the packet", std::nullopt, 262144 - 25, std::nullopt},
      {"OpenSSH's announced write: still 32 KiB packets", SftpLimits{262144, 261120, 261120, 100}, 4, 32739},
      {"a smaller announced write", SftpLimits{262144, 0, 16384, 0}, 4, 16384},
      {"no write limit: 32 KiB packets", SftpLimits{0, 0, 0, 0}, 4, 32739},
      {"a smaller packet", SftpLimits{4096, 0, 261120, 0}, 4, 4096 - 29},
      {"a larger packet: 32 KiB packets", SftpLimits{1 << 20, 0, 0, 0}, 4, 32739},
      {"a packet too small for the header", SftpLimits{29, 0, 0, 0}, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_piece_bytes(c.limits, c.handle), c.piece);
  }
}

}  // namespace
}  // namespace bl
