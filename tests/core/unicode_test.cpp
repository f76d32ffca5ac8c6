#include "core/os_error.h"
#include "core/paths.h"
#include "core/unicode.h"

#include <gtest/gtest.h>

namespace bl {

TEST(NaturalOrder, FollowsTheNaturalCaseFreeRules) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"a2", "a10", -1},          {"100", "99", 1},           {"A1", "a1", 0},
      {"x 1", "x1", 0},           {" a", "a", 0},             {"a01", "a1", -1},
      {"img012", "img12", -1},    {"1.010", "1.02", -1},      {"x10y2", "x10y10", -1},
      {"a", "B", -1},             {"abc", "abcd", -1},        {"", "a", -1},
      {"", "", 0},                {"\xC3\x89" "a", "\xC3\xA9" "b", -1},  // É folds to é
      {"\xC3\xA9" "cole", "ecole", 1},                         {"a\xFF", "a\xFE", 0},  // both U+FFFD
      {"007", "7", -1},           {"file10.txt", "File9.txt", 1},
  };
  for (const auto& c : cases) {
    const int got = natural_compare_nocase(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
    const int back = natural_compare_nocase(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(LowerText, FoldsUnicodeAndKeepsInvalidBytes) {
  EXPECT_EQ(lower_text("\xC3\x89" "COLE.TXT"), "\xC3\xA9" "cole.txt");
  EXPECT_EQ(lower_text("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ -> σα
  EXPECT_EQ(lower_text("A\xFF" "B"), "a\xFF" "b");
  EXPECT_EQ(lower_text(""), "");
}

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

// The code points on which a fold by general category (GLib's) and a disk that folds case
// disagree: the capital I with a dot, the Roman numerals and the circled letters have small forms.
TEST(LowerText, FoldsEachCodePointByItsFullMapping) {
  struct Case {
    char32_t first;
    char32_t last;
    char32_t small;  // the small form of `first`; the others follow in order
  };
  for (const Case c : {Case{0x2160, 0x216F, 0x2170}, Case{0x24B6, 0x24CF, 0x24D0}}) {
    for (char32_t capital = c.first; capital <= c.last; ++capital) {
      const std::string small = utf8_of(c.small + (capital - c.first));
      EXPECT_EQ(lower_text(utf8_of(capital) + ".txt"), small + ".txt") << static_cast<unsigned>(capital);
      EXPECT_EQ(case_folded_path("/d/" + utf8_of(capital)), case_folded_path("/d/" + small));
    }
  }
  EXPECT_EQ(lower_text(utf8_of(0x130) + "STANBUL"), "i" + utf8_of(0x307) + "stanbul");
  EXPECT_NE(case_folded_path("/d/" + utf8_of(0x130)), case_folded_path("/d/i")) << "distinct names on exFAT too";
  EXPECT_EQ(lower_text("\xCE\xA3"), "\xCF\x83") << "a lone capital sigma, no context rule";
}

TEST(OsError, NamesTheSystemMessageAndCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(20), "Not a directory (os error 20)");
}

}  // namespace bl
