/*
 * Checks that write_file_atomic replaces a file as a whole or leaves things as they were, that the
 * temporary sibling's name fits the file system, and what read_whole_file accepts. The tests work
 * on real files in a temporary folder and count its entries afterwards to notice a sibling left
 * behind. temp_sibling_name is also tested alone, as its length limits are easier to reach that
 * way.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, WritesAndReplacesWholeFilesWithTheirMode) {
  TempDir tmp;
  const std::string path = tmp.str() + "/f.json";
  ASSERT_TRUE(write_file_atomic(path, "first, longer content"));
  EXPECT_EQ(file_mode(path), 0600u);
  // The explicit length keeps the NUL as the seventh byte; content must not end at it. The mode
  // given here replaces the 0600 that a call without a mode uses.
  ASSERT_TRUE(write_file_atomic(path, std::string("second\0", 7), 0644));
  EXPECT_EQ(read_whole_file(path), std::string("second\0", 7));
  EXPECT_EQ(file_mode(path), 0644u);
  ASSERT_TRUE(write_file_atomic(path, ""));
  EXPECT_EQ(read_whole_file(path), "");
  EXPECT_EQ(entries_in(tmp.path()), 1u) << "no temporary sibling is left";

  const std::string relative_name = "brisklane_atomic_test_" + std::to_string(getpid());
  const auto old = fs::current_path();
  fs::current_path(tmp.path());
  // A bare name has no folder part, so the sibling must be made in the working folder. This is
  // EXPECT and not ASSERT so that the working folder is restored even on failure.
  EXPECT_TRUE(write_file_atomic(relative_name, "here"));
  fs::current_path(old);
  EXPECT_EQ(read_file(tmp.path() / relative_name), "here");
}

TEST(AtomicFile, AFailedWriteLeavesTheTargetAndNoSibling) {
  TempDir tmp;
  tmp.write("target/inside", "x");
  // A file cannot take the place of a folder, so this write fails at a target that exists; the
  // sibling must be gone afterwards.
  EXPECT_FALSE(write_file_atomic(tmp.str() + "/target", "text"));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "target"));
  EXPECT_EQ(entries_in(tmp.path()), 1u);
  EXPECT_FALSE(write_file_atomic(tmp.str() + "/missing/file", "text"));
  tmp.write("plain", "x");
  EXPECT_FALSE(write_file_atomic(tmp.str() + "/plain/file", "text"));
}

TEST(AtomicFile, SiblingNamesFitNameMaxKeepingTheNamesStart) {
  struct Case {
    std::string name;
    std::string tag;
    // Bytes to keep free behind the made name, within the limit of 255.
    std::size_t reserved;
    std::string expected;  // empty: only checked to fit and to start with the name's start
  };
  const std::string long_ascii(300, 'a');
  // 260 bytes. With a tag of 2 and 7 reserved, 255 - 1 - 2 - 7 leaves 245, which is odd, so a cut
  // by bytes alone would split a character.
  std::string long_utf8;
  while (long_utf8.size() < 260) long_utf8 += "\xC3\xA9";  // two bytes each
  const Case cases[] = {
      {"notes.txt", ".brisklane-tmp-42", 7, ".notes.txt.brisklane-tmp-42"},
      {"", "", 0, "."},
      {long_ascii, ".brisklane-tmp-42", 7, "." + std::string(255 - 1 - 17 - 7, 'a') + ".brisklane-tmp-42"},
      {long_utf8, ".t", 7, ""},
      // Names that, cut to fit, would come back as themselves: the sibling is never the file.
      {std::string(255, '.'), "", 0, std::string(254, '.')},
      {std::string(238, '.') + ".brisklane-tmp-42", ".brisklane-tmp-42", 0, std::string(237, '.') + ".brisklane-tmp-42"},
  };
  for (const Case& c : cases) {
    const std::string made = temp_sibling_name(c.name, c.tag, c.reserved);
    EXPECT_LE(made.size() + c.reserved, 255u) << c.name;
    EXPECT_TRUE(made.ends_with(c.tag));
    if (!c.expected.empty()) { EXPECT_EQ(made, c.expected); }
    // A name of 255 dots shows the danger: a dot plus its first 254 is the name again, so the
    // result has to be one byte shorter.
    EXPECT_NE(made, c.name);
    const std::string kept = made.substr(1, made.size() - 1 - c.tag.size());
    EXPECT_TRUE(c.name.starts_with(kept));
    if (c.name == long_utf8) { EXPECT_EQ(kept.size() % 2, 0u) << "never half a character"; }
  }
  // A file whose name is as long as names get is still replaced safely.
  TempDir tmp;
  const std::string path = tmp.str() + "/" + std::string(255, 'n');
  ASSERT_TRUE(write_file_atomic(path, "one"));
  ASSERT_TRUE(write_file_atomic(path, "two"));
  EXPECT_EQ(read_whole_file(path), "two");
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(AtomicFile, ReadsOnlyRegularFiles) {
  TempDir tmp;
  // The distinct ending shows a read that stops early.
  const auto big = std::string(200000, 'z') + "end";
  EXPECT_EQ(read_whole_file(tmp.write("big", big).string()), big);
  EXPECT_FALSE(read_whole_file(tmp.str() + "/absent"));
  EXPECT_FALSE(read_whole_file(tmp.mkdir("folder").string()));
  const std::string fifo = tmp.str() + "/fifo";
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
  // this test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_whole_file(fifo)) << "a FIFO is refused without waiting for a writer";
}

}  // namespace

}  // namespace bl
