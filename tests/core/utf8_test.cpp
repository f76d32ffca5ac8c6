/*
 * Checks UTF-8 validation, the length of a sequence at an offset, and trimming. Validation has to
 * refuse overlong forms, surrogates and values past U+10FFFF, not just misplaced continuation
 * bytes.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace bl {

TEST(Utf8, ValidityFollowsTheWellFormedTable) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xFF", false},
      {"\x80", false},                  // lone continuation byte
      {"\xC3", false},                  // cut short
      {"\xE2\x82", false},
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate U+D800
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"ok\xC3(", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(valid_utf8(bytes), valid) << bytes;
  // Offset 1 is the first byte of the three-byte euro sign. In the next check it is the end of the
  // text, where the length is 0.
  EXPECT_EQ(utf8_sequence_length("a\xE2\x82\xAC", 1), 3u);
  EXPECT_EQ(utf8_sequence_length("a", 1), 0u);
}

TEST(Utf8, TrimDropsOnlyAsciiWhiteSpaceAtTheEnds) {
  // The no-break space is the bytes C2 A0; a trim that took A0 alone for white space would leave a
  // broken sequence at the end.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\r\n42\r\n", "42"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is not ASCII
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_ascii(text), trimmed) << text;
}

}  // namespace bl
