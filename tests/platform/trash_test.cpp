/*
 * Runs items through the trash and checks both the results and the files on disk. An item is a
 * pair: its data under files, and under info a .trashinfo record with its former path and deletion
 * date. Listing turns records into entries whose id is the record's path, and restoring takes such
 * an entry. The listing also covers trashes outside the fixture's temporary home, so tests filter
 * it by id or by former folder. Tests that need a second file system, a failing disk or trash-cli
 * are skipped where it is missing.
 */
#include "platform/trash.h"

#include "core/utf8.h"
#include "platform/leftovers.h"
#include "support/deep_tree.h"
#include "support/failing_disk.h"
#include "support/held_child.h"
#include "support/trash_env.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>

namespace bl {

namespace fs = std::filesystem;

namespace {

// A failed listing is recorded as a test failure and then counts as empty, so callers can go on
// without checking.
std::vector<RecycleBinEntry> listed_all() {
  auto listed = list_trash();
  EXPECT_TRUE(listed.has_value()) << trash_error_text(listed.error());
  return listed.value_or(std::vector<RecycleBinEntry>{});
}

// The items deleted from one folder only: the machine's other trashes may hold others.
std::vector<RecycleBinEntry> listed_from(const fs::path& parent) {
  // The parent must match exactly: an item deleted from work/gone is not listed for work.
  auto all = listed_all();
  std::erase_if(all, [&](const RecycleBinEntry& e) { return e.original_parent != parent.string(); });
  return all;
}

std::string info_of(const RecycleBinEntry& entry) { return read_file(entry.id); }

// Returns what the command printed, errors included, or an empty text if the pipe could not be
// opened. The exit status is dropped, so callers judge success by the output or the disk. The
// shell parses the command, so paths in it must need no quoting.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// home comes first because work is a folder made under its root.
struct Trash : ::testing::Test {
  TrashHome home;
  fs::path work = home.root.mkdir("work");

  // The items of the test's home trash.
  std::vector<RecycleBinEntry> listing() const {
    auto all = listed_all();
    // The closing slash keeps out a neighbour that merely begins alike: without it, /x/Trash would
    // also match /x/Trash2/info/a.
    std::erase_if(all, [&](const RecycleBinEntry& e) { return !e.id.starts_with(home.trash().string() + "/"); });
    return all;
  }
};

}  // namespace

TEST_F(Trash, RoundTripKeepsContentAndRemovesInfo) {
  // Bytes that must be percent-encoded, and a folder holding a link.
  const std::string odd = "a b%\xC3\xA9\xFF.txt";
  home.root.write("work/" + odd, "file body");
  home.root.write("work/tree/inner.txt", "inner");
  fs::create_symlink("/etc", work / "tree/link");
  // Deletion times are whole seconds, so the two readings around the moves are inclusive bounds.
  const std::time_t before = std::time(nullptr);
  for (const auto& name : {odd, std::string("tree")}) {
    ASSERT_TRUE(move_to_trash((work / name).string()).has_value()) << name;
    // symlink_status does not follow links, so even a dangling link left under the name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / name)));
  }
  const std::time_t after = std::time(nullptr);

  const auto items = listing();
  ASSERT_EQ(items.size(), 2u);
  const auto file = std::find_if(items.begin(), items.end(), [&](const auto& e) { return e.name == odd; });
  ASSERT_NE(file, items.end());
  EXPECT_EQ(file->original_parent, work.string());
  EXPECT_GE(file->time_deleted, before);
  EXPECT_LE(file->time_deleted, after);
  // Encoding goes byte by byte: the space becomes %20, the percent sign %25, the two bytes of the
  // accented letter %C3%A9, and the lone FF, which is not valid UTF-8, %FF. Slashes, letters and
  // the dot stay as they are.
  EXPECT_TRUE(std::regex_match(info_of(*file), std::regex("\\[Trash Info\\]\nPath=" + work.string() +
                                                          "/a%20b%25%C3%A9%FF\\.txt\n"
                                                          "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")));
  // Only the record is encoded; the data keeps its raw name.
  EXPECT_EQ(read_file(home.trash() / "files" / odd), "file body");

  for (const auto& item : items) ASSERT_TRUE(restore_from_trash(item).has_value()) << item.name;
  EXPECT_EQ(read_file(work / odd), "file body");
  EXPECT_EQ(read_file(work / "tree/inner.txt"), "inner");
  // The link itself made the trip, not the content of /etc.
  EXPECT_EQ(fs::read_symlink(work / "tree/link"), "/etc");
  EXPECT_TRUE(fs::is_empty(home.trash() / "info"));
  EXPECT_TRUE(fs::is_empty(home.trash() / "files"));
}

TEST_F(Trash, SameNameTwiceGetsTwoItemsAndATakenTargetIsRefused) {
  home.root.write("work/x", "first");
  ASSERT_TRUE(move_to_trash((work / "x").string()));
  home.root.write("work/x", "second");
  ASSERT_TRUE(move_to_trash((work / "x").string()));
  auto items = listing();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[0].id, items[1].id);

  // Either item may come first in the listing. Whichever is restored takes work/x, so the other
  // must be refused.
  ASSERT_TRUE(restore_from_trash(items[0]));
  const auto refused = restore_from_trash(items[1]);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TrashErrorKind::TargetExists);
  EXPECT_EQ(trash_error_text(refused.error()),
            "Recycle Bin operation failed: the restore target exists: " + (work / "x").string());
  EXPECT_EQ(listing(), std::vector{items[1]}) << "the refused item stays in the trash";
}

// A name too long for NAME.trashinfo is cut for its place in the bin on a character boundary,
// the second item's number included; the original name is kept whole in its info.
TEST_F(Trash, ALongNameIsCutBetweenCharacters) {
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += e_acute;
  // A file name may have 255 bytes and ".trashinfo" takes 10, which leaves 245. In the first case
  // 122 two-byte letters fill 244 and the next would need 246, so 244 are kept. In the second the
  // leading "a" shifts the boundaries by one and 245 fits exactly. In the third the emoji covers
  // bytes 243 to 246, so the cut falls back to 242.
  const struct {
    std::string name;
    // The second item gives two more bytes to "_2", leaving 243 for the name. The first case keeps
    // 242 + 2 = 244, the second 243 + 2 = 245, the third 242 + 2 = 244.
    std::size_t first_kept, second_kept;  // bytes of the bin's names, "_2" included
  } cases[] = {
      {accents + "x", 244, 244},  // 245 would end in the first byte of an e-acute
      {std::string(1, 'a') + accents, 245, 245},
      {std::string(242, 'b') + "\xF0\x9F\x98\x80" + "c", 242, 244},  // a four-byte emoji at the cut
  };
  for (const auto& c : cases) {
    home.root.write("work/" + c.name, "one");
    ASSERT_TRUE(move_to_trash((work / c.name).string())) << c.first_kept;
    home.root.write("work/" + c.name, "two");
    ASSERT_TRUE(move_to_trash((work / c.name).string())) << c.first_kept;
    std::vector<std::size_t> kept;
    for (const auto& e : fs::directory_iterator(home.trash() / "files")) {
      const std::string stored = e.path().filename().string();
      // A character cut in half would make the stored name invalid UTF-8.
      EXPECT_TRUE(valid_utf8(stored)) << stored.size();
      kept.push_back(stored.size());
    }
    std::vector<std::size_t> expected{c.first_kept, c.second_kept};
    // A directory is read in no fixed order, so both lists are sorted before they are compared.
    std::ranges::sort(kept);
    std::ranges::sort(expected);
    EXPECT_EQ(kept, expected);
    for (const auto& item : listing()) EXPECT_EQ(item.name, c.name);
    // Without this the next case would also count the names stored by this one.
    fs::remove_all(home.trash());
  }
}

TEST_F(Trash, RestoreFailsWhenFormerFolderOrItemIsGone) {
  home.root.write("work/gone/f", "x");
  ASSERT_TRUE(move_to_trash((work / "gone/f").string()));
  const auto item = listing().at(0);
  // Works because the folder is empty by now; fs::remove does not delete a folder with content.
  fs::remove(work / "gone");
  const auto no_folder = restore_from_trash(item);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind, TrashErrorKind::Os);
  EXPECT_EQ(no_folder.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(work / "gone")) << "the former folder is not recreated";

  fs::create_directory(work / "gone");
  // The same entry still works, which shows that the failed restore left the item in the trash.
  ASSERT_TRUE(restore_from_trash(item));
  EXPECT_FALSE(restore_from_trash(item)) << "an item no longer in the trash";
}

TEST_F(Trash, MoveRefusals) {
  home.root.write("work/f", "x");
  home.root.mkdir("data/Trash/files/inside");
  // The two missing paths differ in where they fail: work/missing has a real parent, so the error
  // is the system's for the item, while the parent of work/no/parent cannot be resolved at all.
  // The last two cases are an item already in the trash and the trash folder itself.
  struct Case {
    std::string path;
    TrashErrorKind kind;
  } cases[] = {
      {"", TrashErrorKind::Unspecified},
      {"/", TrashErrorKind::Root},
      {(work / "missing").string(), TrashErrorKind::Os},
      {(work / "no/parent").string(), TrashErrorKind::ParentUnresolved},
      {(home.trash() / "files/inside").string(), TrashErrorKind::Unspecified},
      {home.trash().string(), TrashErrorKind::Unspecified},
  };
  // One path at a time, and one job's bin, which learns the trash folders from its first item.
  const RecycleBin job_bin = system_recycle_bin();
  // Wrapping move_to_trash in a RecycleBin gives it the same type as job_bin.move_to, which the
  // braced list needs to have one element type.
  for (const auto& move : {RecycleBin{move_to_trash, {}, {}}.move_to, job_bin.move_to}) {
    ASSERT_TRUE(job_bin.move_to((work / "f").string())) << "the bin knows the trash before the refusals";
    for (const auto& c : cases) {
      const auto refused = move(c.path);
      ASSERT_FALSE(refused) << c.path;
      EXPECT_EQ(refused.error().kind, c.kind) << c.path;
      EXPECT_TRUE(trash_error_text(refused.error()).starts_with("Recycle Bin operation failed: ")) << c.path;
    }
    // The move at the top of the loop took the file away, so the second round needs a new one.
    home.root.write("work/f", "x");
  }
  EXPECT_TRUE(fs::exists(home.trash() / "files/inside"));
}

// What a job's bin learned of the trash goes out of date: the next item still goes in.
TEST_F(Trash, AJobsBinDeliversAfterItsTrashFolderWasRemoved) {
  home.root.write("work/a", "a");
  home.root.write("work/b", "b");
  const RecycleBin bin = system_recycle_bin();
  ASSERT_TRUE(bin.move_to((work / "a").string()));
  // The bin has already used this folder, so the next move has to cope with its absence and make
  // it again.
  fs::remove_all(home.trash());
  const auto moved = bin.move_to((work / "b").string());
  ASSERT_TRUE(moved) << trash_error_text(moved.error());
  EXPECT_EQ(read_file(home.trash() / "files/b"), "b");
  EXPECT_EQ(listing().size(), 1u);
}

TEST_F(Trash, TrashFolderThatIsAFileRefusesAndKeepsThePath) {
  // This is the path of the home trash itself, so any folder looked for below it fails with
  // ENOTDIR.
  home.root.write("data/Trash", "not a folder");
  home.root.write("work/f", "x");
  const auto refused = move_to_trash((work / "f").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ENOTDIR);
  EXPECT_EQ(read_file(work / "f"), "x");
  EXPECT_FALSE(list_trash()) << "an unreadable home trash fails the listing";
}

TEST_F(Trash, RelativePathIsResolvedAgainstTheWorkingFolder) {
  home.root.write("work/real/f", "x");
  fs::create_directory_symlink(work / "real", work / "alias");
  const auto cwd = fs::current_path();
  fs::current_path(work);
  const auto moved = move_to_trash("alias/f");
  // The working folder belongs to the whole process. It is put back before the assertion, so a
  // failed move cannot leave later tests in a temporary folder.
  fs::current_path(cwd);
  ASSERT_TRUE(moved);
  const auto items = listing();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].original_parent, (work / "real").string()) << "the parent is resolved";
}

TEST_F(Trash, ListingReadsHandWrittenInfoFiles) {
  // A DeletionDate carries no zone and is read as local time. With UTC set, 2024-03-01T10:20:30
  // must come out as 1709288430.
  ScopedEnv tz("TZ", "UTC0");
  tzset();
  const auto write_item = [&](const std::string& name, const std::string& info) {
    home.root.write("data/Trash/files/" + name, "x");
    home.root.write("data/Trash/info/" + name + ".trashinfo", info);
  };
  // Carriage returns at the line ends belong neither to the path nor to the date.
  write_item("dashes", "[Trash Info]\r\nPath=/w/dashes%20x\r\nDeletionDate=2024-03-01T10:20:30\r\n");
  // A Path under another heading is ignored, the keys may come in either order, and a date without
  // dashes is accepted.
  write_item("plain", "[Other]\nPath=/nope\n[Trash Info]\nDeletionDate=20240301T10:20:31\nPath=/w/plain\n");
  // A missing date does not hide the item; it is listed with time 0.
  write_item("nodate", "[Trash Info]\nPath=/w/nodate\n");
  // This record and the two after it are left out of the listing: one has no heading, one has a
  // relative path in the home trash, and one ends inside an escape, "%4" lacking its second digit.
  write_item("noheader", "Path=/w/noheader\n");
  write_item("relative", "[Trash Info]\nPath=w/relative\n");
  write_item("badescape", "[Trash Info]\nPath=/w/bad%4\n");
  // A record without data under files is not listed either.
  home.root.write("data/Trash/info/orphan.trashinfo", "[Trash Info]\nPath=/w/orphan\n");

  const auto items = listing();
  tzset();
  // Comparing vectors fixes the order as well. The first name is "dashes x" because names come
  // from the decoded Path, not from the record's file name.
  const std::vector<RecycleBinEntry> expected{
      {(home.trash() / "info/dashes.trashinfo").string(), "dashes x", "/w", 1709288430},
      {(home.trash() / "info/nodate.trashinfo").string(), "nodate", "/w", 0},
      {(home.trash() / "info/plain.trashinfo").string(), "plain", "/w", 1709288431},
  };
  EXPECT_EQ(items, expected);
}

TEST_F(Trash, DeletionDateIsLocalTime) {
  ScopedEnv tz("TZ", "XYZ-5");  // five hours east of UTC
  tzset();
  home.root.write("work/f", "x");
  const std::time_t now = std::time(nullptr);
  ASSERT_TRUE(move_to_trash((work / "f").string()));
  const auto item = listing().at(0);
  std::smatch date;
  const std::string info = info_of(item);
  ASSERT_TRUE(std::regex_search(info, date, std::regex("DeletionDate=(\\d+)-(\\d+)-(\\d+)T(\\d+):(\\d+):(\\d+)")));
  std::tm written{};
  // std::tm counts years from 1900 and months from 0.
  written.tm_year = std::stoi(date[1]) - 1900;
  written.tm_mon = std::stoi(date[2]) - 1;
  written.tm_mday = std::stoi(date[3]);
  written.tm_hour = std::stoi(date[4]);
  written.tm_min = std::stoi(date[5]);
  written.tm_sec = std::stoi(date[6]);
  // timegm reads the local fields as if they were UTC, which is five hours too late here: at 12:00
  // UTC the record says 17:00, and taking off 5 * 3600 seconds gives 12:00 again. The two seconds
  // allow for the clock moving on during the test.
  EXPECT_NEAR(static_cast<double>(timegm(&written) - 5 * 3600), static_cast<double>(now), 2.0);
  EXPECT_NEAR(static_cast<double>(item.time_deleted), static_cast<double>(now), 2.0);
  tzset();
}

TEST_F(Trash, PerMountTrashOnAnotherFileSystem) {
  OtherFileSystem other(home.root);
  if (!other.available()) GTEST_SKIP() << "no second file system on this machine";
  const auto uid = std::to_string(getuid());
  const auto file = other.folder() / "on_other.txt";
  std::FILE* out = std::fopen(file.c_str(), "w");
  std::fputs("elsewhere", out);
  std::fclose(out);

  ASSERT_TRUE(move_to_trash(file.string()));
  // Without a usable shared .Trash, the trash of a mount is a folder at its top named after the
  // user id.
  const auto trash = other.topdir() / (".Trash-" + uid);
  EXPECT_TRUE(fs::exists(trash / "files/on_other.txt"));
  EXPECT_FALSE(fs::exists(home.trash())) << "the home trash is not used for another file system";
  struct stat st {};
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with set-id and sticky, so none of
  // those may be set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const auto items = listed_from(other.folder());
  ASSERT_EQ(items.size(), 1u);
  // Relative to the top of the mount, so the record does not depend on where the file system is
  // mounted.
  const std::string relative = fs::relative(file, other.topdir()).string();
  EXPECT_NE(info_of(items[0]).find("\nPath=" + relative + "\n"), std::string::npos) << "Path= is relative";
  ASSERT_TRUE(restore_from_trash(items[0]));
  EXPECT_EQ(read_file(file), "elsewhere");

  // An item of the home trash whose former folder is on the other file system is copied
  // back, then removed from the trash.
  home.root.write("data/Trash/files/moved/inner.txt", "inner");
  fs::create_symlink("/etc", home.trash() / "files/moved/link");
  home.root.write("data/Trash/info/moved.trashinfo",
                  "[Trash Info]\nPath=" + (other.folder() / "moved").string() + "\nDeletionDate=2024-01-01T00:00:00\n");
  // Filtered by former folder, because the record lies in the home trash while its Path points to
  // the other file system.
  const auto moved = listed_from(other.folder());
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_TRUE(restore_from_trash(moved[0]));
  EXPECT_EQ(read_file(other.folder() / "moved/inner.txt"), "inner");
  EXPECT_EQ(fs::read_symlink(other.folder() / "moved/link"), "/etc");
  EXPECT_TRUE(fs::is_empty(home.trash() / "files"));
  EXPECT_TRUE(fs::is_empty(home.trash() / "info"));

  // The steps below change what lies at the top of the file system, so they run only where
  // is_private allows it.
  if (!other.is_private()) return;
  // A sticky shared .Trash is preferred; a .Trash-uid taken by a file is not usable.
  fs::create_directory(other.topdir() / ".Trash");
  fs::permissions(other.topdir() / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  ASSERT_TRUE(move_to_trash(file.string()));
  // In the shared folder each user has a subfolder named by the plain user id.
  EXPECT_TRUE(fs::exists(other.topdir() / ".Trash" / uid / "files/on_other.txt"));
  ASSERT_TRUE(restore_from_trash(listed_from(other.folder()).at(0)));

  // fs::remove takes only empty folders, so the contents go before the parent; it would throw if
  // the restore had left something in them.
  fs::remove(other.topdir() / ".Trash" / uid / "files");
  fs::remove(other.topdir() / ".Trash" / uid / "info");
  fs::remove(other.topdir() / ".Trash" / uid);
  fs::permissions(other.topdir() / ".Trash", fs::perms::all);  // no longer sticky
  fs::remove_all(trash);
  // A plain file now holds the name of the per-user folder. With .Trash no longer sticky, both
  // places are ruled out and the move has to fail with the file untouched.
  std::fclose(std::fopen(trash.c_str(), "w"));
  EXPECT_FALSE(move_to_trash(file.string())) << "neither trash folder can be used";
  EXPECT_TRUE(fs::exists(file));
}

// Killed -9 while it copies an item back across file systems, a restore leaves nothing under
// the item's name; once start-up removed its leftover, the next restore puts it back whole.
TEST_F(Trash, ARestoreAcrossFileSystemsKilledMidwayLeavesNoPartUnderTheName) {
  OtherFileSystem other(home.root);
  if (!other.available()) GTEST_SKIP() << "no second file system on this machine";
  const fs::path big = home.trash() / "files/big";
  fs::create_directories(big.parent_path());
  {
    std::ofstream out(big, std::ios::binary);
    out << "head";
    // Four bytes written at 2^30 - 4 make the size exactly 2^30, with a hole between head and
    // tail.
    out.seekp((1 << 30) - 4);  // a sparse GiB: long to copy, little to store
    out << "tail";
  }
  home.root.write("data/Trash/info/big.trashinfo",
                  "[Trash Info]\nPath=" + (other.folder() / "big").string() + "\nDeletionDate=2024-01-01T00:00:00\n");
  const auto items = listed_from(other.folder());
  ASSERT_EQ(items.size(), 1u);
  const std::string records = (home.root.path() / "records").string();
  // Reads the target folder anew on each call, so it can be polled while the child copies. The
  // checks on it rely on the folder being empty at the start.
  const auto siblings = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(other.folder())) out.push_back(e.path().filename().string());
    return out;
  };
  // The copy runs in a child process so that it can be killed without ending the test. The child
  // notes its leftovers in the records folder that remove_leftovers reads below.
  const pid_t child = fork_running([&] {
    set_leftover_records_folder(records);
    (void)restore_from_trash(items[0]);
  });
  ASSERT_GT(child, 0);
  ASSERT_TRUE(wait_until([&] { return !siblings().empty(); })) << "the copy never started";
  // A child that finished by itself would prove nothing about an interrupted copy, so the test
  // fails in that case.
  ASSERT_TRUE(kill_and_reap(child)) << "the copy ended before the kill";
  ASSERT_EQ(siblings().size(), 1u);
  // The unfinished copy has a hidden name holding the child's process id, so the name "big" never
  // shows a partial file.
  EXPECT_TRUE(siblings()[0].starts_with(".big.brisklane-" + std::to_string(child) + "-")) << siblings()[0];

  EXPECT_EQ(remove_leftovers(records).temporaries, 1u);
  EXPECT_TRUE(siblings().empty());
  // The entry is still good: the killed restore had not yet taken the item out of the trash.
  ASSERT_TRUE(restore_from_trash(items[0]));
  EXPECT_EQ(fs::file_size(other.folder() / "big"), 1u << 30);
  std::ifstream back(other.folder() / "big", std::ios::binary);
  // The right size alone could come from a file that was only extended; the last four bytes show
  // that the copy reached the end.
  back.seekg((1 << 30) - 4);
  std::string tail(4, '\0');
  back.read(tail.data(), 4);
  EXPECT_EQ(tail, "tail");
  EXPECT_FALSE(fs::exists(big));
}

// Restored onto a disk that stores nothing more, a file or a folder stays in the bin (its copy
// never reached the disk, so the bin's is the only one) and the disk's error is reported.
TEST_F(Trash, ARestoreOntoADiskThatLosesWritesKeepsTheItemInTheBin) {
  FailingDisk disk(home.root);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  const std::string content(1 << 20, 'r');
  home.root.write("data/Trash/files/file", content);
  home.root.write("data/Trash/files/folder/inner", content);
  for (const char* name : {"file", "folder"})
    home.root.write(std::string("data/Trash/info/") + name + ".trashinfo",
                    "[Trash Info]\nPath=" + (disk.path() / name).string() + "\nDeletionDate=2024-01-01T00:00:00\n");
  const auto items = listed_from(disk.path());
  ASSERT_EQ(items.size(), 2u);
  ::sync();
  // Everything pending was synced just before, so the errors that follow belong to the restore's
  // own writes.
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  for (const RecycleBinEntry& item : items) {
    const auto restored = restore_from_trash(item);
    ASSERT_FALSE(restored) << item.name << ": reported as restored";
    // A write can succeed in memory and fail only when it is flushed. The restore must therefore
    // have the disk's answer before it gives up the item in the bin.
    EXPECT_EQ(restored.error().code, EIO) << trash_error_text(restored.error());
    // The id is the path of the record, so this checks that the record survived; the data is
    // compared after the loop.
    EXPECT_TRUE(fs::exists(item.id)) << item.name;
    EXPECT_FALSE(fs::exists(disk.path() / item.name)) << item.name;
  }
  EXPECT_EQ(read_file(home.trash() / "files/file"), content);
  EXPECT_EQ(read_file(home.trash() / "files/folder/inner"), content);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk.path())) left.push_back(e.path().filename().string());
  // lost+found comes from formatting the image, so it is the one name that may remain.
  EXPECT_EQ(left, std::vector<std::string>{"lost+found"}) << "no hidden copy is left beside the names";
}

// A tree far deeper than the open-file limit and PATH_MAX comes back across file systems whole,
// and leaves the trash.
TEST_F(Trash, ADeepTreeIsRestoredAcrossFileSystemsWithinTheOpenFileLimit) {
  // At two bytes a level, "d/", the path grows to about 60000 bytes against a PATH_MAX of 4096.
  // Holding one open folder per level would pass the limit of 1024 after about a thirtieth of the
  // depth.
  constexpr int LEVELS = 30000;
  OtherFileSystem other(home.root);
  if (!other.available()) GTEST_SKIP() << "no second file system on this machine";
  const TempDir quick_home("/dev/shm");  // many folders are made and removed there without a disk
  // Replaces the fixture's data folder, so the home trash is now quick_home/Trash and listing(),
  // which looks under home, would not find the item.
  const ScopedEnv data("XDG_DATA_HOME", quick_home.str());
  const fs::path item = quick_home.mkdir("Trash/files/deep");
  make_chain(item.string(), LEVELS, "d", "bottom");
  quick_home.write("Trash/info/deep.trashinfo",
                   "[Trash Info]\nPath=" + (other.folder() / "deep").string() + "\nDeletionDate=2024-01-01T00:00:00\n");
  const auto items = listed_from(other.folder());
  ASSERT_EQ(items.size(), 1u);
  {
    // The limit covers the restore alone; building, measuring and removing the chain happen
    // outside this block.
    const ScopedFileLimit limit(1024);
    const auto restored = restore_from_trash(items[0]);
    EXPECT_TRUE(restored) << trash_error_text(restored.error());
  }
  const ChainShape back = chain_shape((other.folder() / "deep").string());
  EXPECT_EQ(back.levels, LEVELS);
  EXPECT_EQ(back.leaf, "bottom");
  EXPECT_FALSE(fs::exists(item)) << "the item left the trash";
  EXPECT_TRUE(fs::is_empty(quick_home.path() / "Trash/info"));
  // The checks after the restore are EXPECTs, so this cleanup is reached even when one fails, and
  // it removes whichever of the two chains is still there.
  for (const fs::path& root : {item, other.folder() / "deep"})
    if (fs::exists(root)) remove_chain(root.string());
}

TEST_F(Trash, InteroperatesWithTrashCli) {
  if (access("/usr/bin/trash-put", X_OK) != 0 || access("/usr/bin/trash-list", X_OK) != 0)
    GTEST_SKIP() << "trash-cli is not installed";
  home.root.write("work/ours.txt", "ours");
  home.root.write("work/theirs.txt", "theirs");
  ASSERT_TRUE(move_to_trash((work / "ours.txt").string()));
  // "<date> <time> <path>" per line.
  const std::string line_end = (work / "ours.txt").string() + "\n";
  EXPECT_NE(run("/usr/bin/trash-list").find(line_end), std::string::npos);

  const std::string put = run("/usr/bin/trash-put " + (work / "theirs.txt").string());
  // run drops the exit status, so success is judged by the file being gone, and the tool's output
  // is shown if it is not.
  ASSERT_FALSE(fs::exists(work / "theirs.txt")) << put;
  const auto items = listed_from(work);
  const auto theirs = std::find_if(items.begin(), items.end(), [](const auto& e) { return e.name == "theirs.txt"; });
  ASSERT_NE(theirs, items.end());
  // The record was written by another program a moment earlier and in whole seconds, hence a
  // tolerance and no exact match.
  EXPECT_NEAR(static_cast<double>(theirs->time_deleted), static_cast<double>(std::time(nullptr)), 5.0);
  ASSERT_TRUE(restore_from_trash(*theirs));
  EXPECT_EQ(read_file(work / "theirs.txt"), "theirs");
}

}  // namespace bl
