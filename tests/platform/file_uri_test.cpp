// The file URIs other programs receive for dragged files.
#include <gtest/gtest.h>

#include "platform/file_uri.h"

namespace bl {

TEST(FileUri, EncodesEveryByteThatIsNotUnreservedOrASeparator) {
  struct Case {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/home/ann/plain-name_1.2~x", "file:///home/ann/plain-name_1.2~x"},
      {"/a b/c d", "file:///a%20b/c%20d"},
      {"/100%.txt", "file:///100%25.txt"},
      {"/take#2", "file:///take%232"},
      {"/q?x=1&y;z", "file:///q%3Fx%3D1%26y%3Bz"},
      {"/caf\xc3\xa9/\xe2\x82\xac", "file:///caf%C3%A9/%E2%82%AC"},
      {"/bad\xff\xfe", "file:///bad%FF%FE"},  // not UTF-8: the bytes as they are
      {"/line\nbreak\r", "file:///line%0Abreak%0D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
    // The round trip has to hold for bytes that are not UTF-8 too.
    EXPECT_EQ(percent_decode(percent_encode_path(c.path)), c.path);
  }
}

// Hex digits count in either case. A NUL is refused both escaped and raw, and one bad place
// refuses the whole text instead of decoding part of it.
TEST(FileUri, ABrokenEscapeOrANulDecodesToNothing) {
  using namespace std::string_view_literals;
  EXPECT_EQ(percent_decode("a%2fb%2Fc"), "a/b/c");
  EXPECT_EQ(percent_decode("plain"), "plain");
  // The sv suffix keeps the length, so "a\0b" is three bytes and not cut at its NUL.
  for (const std::string_view broken : {"100%"sv, "%4"sv, "%zz"sv, "a%00b"sv, "a\0b"sv})
    EXPECT_EQ(percent_decode(broken), std::nullopt) << broken;
}

// A newline in a name is escaped as %0A, so it cannot be taken for the end of a line. The last
// line gets its CRLF too, and an empty list gives an empty text.
TEST(FileUri, ListEndsEveryLineWithCrLf) {
  const std::vector<std::string> paths{"/a b", "/new\nline"};
  EXPECT_EQ(uri_list(paths), "file:///a%20b\r\nfile:///new%0Aline\r\n");
  EXPECT_EQ(uri_list({}), "");
}

}  // namespace bl
