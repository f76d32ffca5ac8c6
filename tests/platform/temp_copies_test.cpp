/*
 * Checks where private copies go and what create_private_file refuses. The root comes from the
 * runtime or cache folder, a named subfolder lies under it, and the copy goes inside. Tests plant
 * links, foreign owners and loose modes at these levels, then call made_copy and look at the disk.
 */
#include "platform/temp_copies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

// Sets the one folder that the member pointer selects and leaves the others as default
// construction made them, so a test sees which folder the root came from.
UserFolders only(std::optional<std::string> UserFolders::*field, std::string value) {
  UserFolders folders;
  folders.*field = std::move(value);
  return folders;
}

// The order of the members matters: folders takes its path from dir.
struct TempCopies : ::testing::Test {
  TempDir dir;
  UserFolders folders = only(&UserFolders::runtime, dir.str());
  fs::path open_folder() const { return dir.path() / "brisklane/brisklane_open"; }
};

// A copy made as the program makes one: the private file created, the bytes written, closed.
Result<std::string> made_copy(const UserFolders& folders, std::string_view sub, std::string_view name,
                              std::string_view bytes) {
  // Failing to create or close comes back as the result, while a short write is recorded as a test
  // failure.
  auto file = create_private_file(folders, sub, name);
  if (!file) return fail(std::move(file.error()));
  EXPECT_EQ(::write(file->fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (auto closed = file->close(); !closed) return fail(std::move(closed.error()));
  return file->path();
}

}  // namespace

TEST_F(TempCopies, TheRootIsTheRuntimeFolderElseTheCache) {
  EXPECT_EQ(private_temp_root(folders), dir.str() + "/brisklane");
  EXPECT_EQ(private_temp_root(only(&UserFolders::cache, "/c")), "/c/brisklane/tmp");
  // A home folder alone gives no root, and so no copy either.
  EXPECT_FALSE(private_temp_root(only(&UserFolders::home, "/h")));
  EXPECT_FALSE(made_copy(only(&UserFolders::home, "/h"), "brisklane_open", "x", "x"));
}

TEST_F(TempCopies, ACopyIsPrivateAndReplacesWhatHeldItsNameWithoutFollowingIt) {
  fs::create_directories(open_folder());
  const fs::path outside = dir.write("outside.txt", "keep");
  // Writing through this link would change outside.txt from "keep" to "new".
  fs::create_symlink(outside, open_folder() / "readme.txt");

  const auto copy = made_copy(folders, "brisklane_open", "readme.txt", "new");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, (open_folder() / "readme.txt").string());
  EXPECT_EQ(read_file(outside), "keep") << "the planted link was not followed";
  // symlink_status looks at the entry itself; a link to a regular file would not pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*copy)));
  EXPECT_EQ(read_file(*copy), "new");
  EXPECT_EQ(file_mode(*copy), 0600u);
  EXPECT_EQ(file_mode(open_folder()), 0700u);

  ASSERT_TRUE(made_copy(folders, "brisklane_open", "readme.txt", "newer"));
  EXPECT_EQ(read_file(*copy), "newer") << "a later copy of the same name replaces it";
}

TEST_F(TempCopies, OnlyAFolderOfThisUserThatNobodyElseMayWriteTo) {
  // A link where the folder goes is not followed.
  const fs::path elsewhere = dir.mkdir("elsewhere");
  // Makes the parent only, since the link has to take the last name.
  fs::create_directories(open_folder().parent_path());
  fs::create_directory_symlink(elsewhere, open_folder());
  EXPECT_FALSE(made_copy(folders, "brisklane_open", "x", "x"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Removes the link, not the folder it points to.
  fs::remove(open_folder());

  // Another user's folder is refused; a loose mode on our own is narrowed.
  fs::create_directory(open_folder());
  // Needs privilege, as a user cannot give a folder away.
  ASSERT_EQ(::chown(open_folder().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(made_copy(folders, "brisklane_open", "x", "x"));
  ASSERT_EQ(::chown(open_folder().c_str(), ::geteuid(), ::getegid()), 0);
  fs::permissions(open_folder(), fs::perms::all);
  EXPECT_TRUE(made_copy(folders, "brisklane_open", "x", "x"));
  EXPECT_EQ(file_mode(open_folder()), 0700u);

  // A shared root is refused too.
  fs::permissions(open_folder().parent_path(), fs::perms::all);
  // The subfolder is still 0700 from the step before, so the refusal is due to the root's mode.
  EXPECT_FALSE(made_copy(folders, "brisklane_open", "x", "x"));
}

TEST_F(TempCopies, ANameMustBeOnePlainComponent) {
  for (const char* name : {"", ".", "..", "../escape", "a/b"})
    EXPECT_FALSE(made_copy(folders, "brisklane_open", name, "x")) << name;
  EXPECT_FALSE(fs::exists(dir.path() / "escape"));
  // The subfolder is held to the same rule: "x" is a plain name, so "../up" is what gets refused.
  EXPECT_FALSE(made_copy(folders, "../up", "x", "x"));
}

}  // namespace bl
