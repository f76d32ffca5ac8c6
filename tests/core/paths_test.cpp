/*
 * Checks path comparison, splitting, joining and display on text alone, with no file created.
 * Repeated slashes, a trailing slash and an inner "." do not count as components, but ".." is kept
 * as a name: "/home/u/.." is not the same path as "/home".
 */
#include "core/paths.h"

#include <gtest/gtest.h>

namespace bl {

TEST(Paths, ComparedByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/home/u", "/home/u/", true},        {"/home/./u", "/home/u", true},
      {"/home//u", "/home/u", true},        {"/home/u/..", "/home", false},
      {"/home/U", "/home/u", false},        {"/", "/", true},
      {"/a", "a", false},                   {"/a/b", "/a/bc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// A plain text prefix would wrongly accept "/a/bc" under "/a/b"; here the second components, bc
// and b, differ. A path is also within itself.
TEST(Paths, WithinIsAPrefixOnWholeComponents) {
  EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_within("/a/b", "/a/b/"));
  EXPECT_FALSE(path_within("/a/bc", "/a/b"));
  EXPECT_TRUE(path_within("/x", "/"));
  EXPECT_FALSE(path_within("/a", "/a/b"));
}

TEST(Paths, ParentNameAndJoin) {
  EXPECT_EQ(parent_path("/a/b"), "/a");
  EXPECT_EQ(parent_path("/a/b/"), "/a");
  EXPECT_EQ(parent_path("/a"), "/");
  // The root is its own parent, so a loop that climbs parents has to stop on has_parent().
  EXPECT_EQ(parent_path("/"), "/");
  EXPECT_FALSE(has_parent("/"));
  EXPECT_TRUE(has_parent("/a"));
  EXPECT_EQ(file_name("/a/b.txt"), "b.txt");
  EXPECT_EQ(file_name("/"), "/");
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
}

// Read off the text for plain spellings, by components for the others: both give the same.
TEST(Paths, ParentAndNameOfEverySpelling) {
  // A lone relative component has "." as parent. In "a/." the last "." is dropped, which leaves a,
  // whereas in "a/.." the name is ".." and the parent a.
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  } cases[] = {
      {"a", ".", "a"},          {"..", ".", ".."},         {"a/..", "a", ".."},      {"/a/.b", "/a", ".b"},
      {"./a", ".", "a"},        {"a/.", ".", "a"},         {"a//b", "a", "b"},       {"/a/./b", "/a", "b"},
      {"//a", "/", "a"},        {"/a/b//", "/a", "b"},     {".", ".", "."},          {"a/b/c", "a/b", "c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
  }
}

TEST(Paths, PlainNamesAndDisplayText) {
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(is_plain_name(bad)) << bad;
  // The length is passed because a bare literal would end at the NUL and leave "a", which is a
  // plain name.
  EXPECT_FALSE(is_plain_name(std::string("a\0b", 3)));
  EXPECT_TRUE(is_plain_name("..a"));
  EXPECT_EQ(display_text("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because a hex escape takes every hex digit after it, and b is one.
  EXPECT_EQ(display_text("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(display_text("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong NUL
  // Control characters (C0, DEL, C1) are shown, one "?" each, on one line.
  EXPECT_EQ(display_line("a\nb\tc\x7F" "d\xC2\x85" "e\r\xC3\xA9\xFF"), "a?b?c?d?e?\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(display_text("a\nb"), "a\nb");  // texts of many lines keep them
}

}  // namespace bl
