/*
 * Checks the platform file helpers against real items on disk rather than mocks. Apart from the
 * exFAT test, the tests build an Items tree of their own, so what one removes or adds can't reach
 * another. Lookups are compared with tables, while removals and renames are followed by a second
 * look at the disk, because a helper could return the right status and still have touched the
 * wrong item.
 */
#include "platform/local_fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/exfat_mount.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace bl {
namespace {

// A file, a folder, links to each, a dangling link, a missing name.
struct Items {
  TempDir dir;
  Items() {
    dir.write("file.txt", "12345");
    dir.mkdir("folder");
    fs::create_symlink(dir.path() / "file.txt", dir.path() / "to_file");
    fs::create_directory_symlink(dir.path() / "folder", dir.path() / "to_folder");
    // Making a symlink doesn't check its target, so this works although "missing" is never
    // created.
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  }
  std::string at(const std::string& name) const { return (dir.path() / name).string(); }
};

TEST(LocalFs, FolderChecksFollowLinksOnlyWhenAsked) {
  const Items items;
  struct Case {
    const char* name;
    bool folder;                           // is_folder
    std::optional<ItemInfo> followed;      // Links::Follow
    // A link's 0 here is a filler that is never compared, and so are the sizes given for folders.
    std::optional<ItemInfo> not_followed;  // Links::NoFollow: whether the name is taken, and by what
  };
  const Case cases[] = {
      {"file.txt", false, ItemInfo{false, 5}, ItemInfo{false, 5}},
      {"folder", true, ItemInfo{true, 0}, ItemInfo{true, 0}},
      {"to_file", false, ItemInfo{false, 5}, ItemInfo{false, 0}},
      {"to_folder", true, ItemInfo{true, 0}, ItemInfo{false, 0}},
      {"dangling", false, std::nullopt, ItemInfo{false, 0}},
      {"missing", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = items.at(c.name);
    EXPECT_EQ(is_folder(path), c.folder) << c.name;
    for (const auto& [links, want] : {std::pair{Links::Follow, c.followed}, std::pair{Links::NoFollow, c.not_followed}}) {
      const std::optional<ItemInfo> got = item_info(path, links);
      // Stops the test on a mismatch, so past the next line both optionals hold a value and can be
      // dereferenced.
      ASSERT_EQ(got.has_value(), want.has_value()) << c.name;
      if (!got) continue;
      EXPECT_EQ(got->is_folder, want->is_folder) << c.name;
      // A link's own size is the length of the text it holds: sizes are checked followed.
      if (links == Links::Follow && !got->is_folder) { EXPECT_EQ(got->size, want->size) << c.name; }
    }
  }
  EXPECT_FALSE(is_folder("")) << "an empty path is no folder, not the current one";
}

TEST(LocalFs, RemovalsTakeOnlyWhatTheyName) {
  const Items items;
  // A link to a folder is removed as a file is: the link itself is the item named.
  ASSERT_TRUE(remove_file(items.at("to_folder")));
  EXPECT_TRUE(fs::is_directory(items.at("folder"))) << "a link goes, never what it names";
  EXPECT_FALSE(remove_file(items.at("folder"))) << "a folder is no file";

  // Fills the folder, so that the next removal has to fail and leave the inner file readable.
  items.dir.write("folder/inner.txt", "x");
  const Status full = remove_empty_folder(items.at("folder"));
  ASSERT_FALSE(full);
  EXPECT_FALSE(full.error().empty());
  EXPECT_EQ(read_file(items.at("folder/inner.txt")), "x");
  ASSERT_TRUE(remove_file(items.at("folder/inner.txt")));
  EXPECT_TRUE(remove_empty_folder(items.at("folder")));
  EXPECT_FALSE(fs::exists(items.at("folder")));
  // A name that isn't there is reported as a failure, not as already done.
  EXPECT_FALSE(remove_file(items.at("missing")));
}

// exFAT through FUSE has neither RENAME_NOREPLACE nor hard links, and folds case.
TEST(LocalFs, RenamesOnExfatThroughFuseAndStillNeverReplace) {
  TempDir dir;
  // Declared after dir, so it is destroyed before the folder it was built on.
  const ExfatMount exfat(dir);
  if (!exfat.mounted()) GTEST_SKIP() << exfat.skip_reason;
  const fs::path at = exfat.path();
  dir.write("exfat/a.txt", "a");
  dir.write("exfat/b.txt", "b");
  dir.write("exfat/folder/inside", "x");
  // The result is 0 or an errno value, so a refusal can be told from other failures.
  EXPECT_EQ(rename_no_replace((at / "a.txt").string(), (at / "c.txt").string()), 0);
  EXPECT_EQ(rename_no_replace((at / "folder").string(), (at / "renamed").string()), 0);
  EXPECT_EQ(rename_no_replace((at / "c.txt").string(), (at / "b.txt").string()), EEXIST);
  EXPECT_EQ(rename_no_replace((at / "c.txt").string(), (at / "B.TXT").string()), EEXIST) << "taken under its case";
  EXPECT_EQ(rename_no_replace((at / "c.txt").string(), (at / "renamed").string()), EEXIST);
  // On a volume that folds case, C.txt already "exists" as c.txt itself. A plain check for a taken
  // name would answer EEXIST here, so source and target have to be recognised as the same item.
  EXPECT_TRUE(rename_no_replace_status((at / "c.txt").string(), (at / "C.txt").string())) << "a change of case";
  // Reads the whole volume back: b.txt must still hold "b" after the refused renames, and the
  // first file must show up as "C.txt", the new case.
  std::map<std::string, std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(at))
    if (item.is_regular_file()) found[fs::relative(item.path(), at).string()] = read_file(item.path());
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"C.txt", "a"}, {"b.txt", "b"}, {"renamed/inside", "x"}}));
}

TEST(LocalFs, FolderNamesAreSortedWithoutDotEntries) {
  const Items items;
  items.dir.write(".hidden", "");
  // Links are listed under their own names, the dangling one too, since nothing is followed to
  // build the list.
  EXPECT_EQ(folder_names(items.dir.str()),
            (std::vector<std::string>{".hidden", "dangling", "file.txt", "folder", "to_file", "to_folder"}));
  // A path that is no folder gives an empty list.
  EXPECT_TRUE(folder_names(items.at("file.txt")).empty());
}

}  // namespace
}  // namespace bl
