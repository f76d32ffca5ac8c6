#include "core/os_error.h"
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

TEST(OsError, NamesTheSystemMessageAndCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(20), "Not a directory (os error 20)");
}

}  // namespace bl
