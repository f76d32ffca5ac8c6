#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core/text.h"
#include "support/exfat_mount.h"
#include "support/failing_disk.h"
#include "support/refusing_fs.h"
#include "support/temp_dir.h"
#include "tools/compare.h"
#include "tools/compare_settled.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

void set_mtime(const fs::path& path, std::time_t sec) {
  const struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::time_t mtime(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim.tv_sec;
}

void settle(CompareState& state) { ASSERT_TRUE(compare_settled(state)) << "the compare's workers never ended"; }

struct Pair {
  TempDir left, right;
  CompareState open() {
    CompareState state = open_compare_state(left.str(), right.str());
    settle(state);
    return state;
  }
};

const CompareEntry& entry(const CompareState& state, std::string_view rel) {
  for (const CompareEntry& e : state.entries)
    if (e.rel_path == rel) return e;
  ADD_FAILURE() << "no entry " << rel;
  return state.entries.front();
}

TEST(CompareSync, CopiesAcrossThenRescansAsSame) {
  Pair p;
  set_mtime(p.left.write("deep/er/l.txt", "left"), 1'600'000'000);
  set_mtime(p.right.write("r.txt", "right"), 1'500'000'000);
  p.left.write("both", "newer content");
  p.right.write("both", "old");
  CompareState state = p.open();
  ASSERT_EQ(state.entries.size(), 3u);
  state.entries[0].action = SyncAction::LeftToRight;  // "both": an existing file is replaced
  start_compare_sync(state);
  EXPECT_TRUE(state.syncing);
  EXPECT_EQ(state.sync_total, 3u);
  settle(state);
  EXPECT_EQ(state.sync_copied, 3u);
  EXPECT_TRUE(state.sync_errors.empty());
  EXPECT_EQ(read_file(p.right.path() / "both"), "newer content");
  ASSERT_EQ(state.entries.size(), 3u);
  for (const CompareEntry& e : state.entries) EXPECT_EQ(e.status, CompareStatus::Same) << e.rel_path;
  EXPECT_EQ(read_file(p.right.path() / "deep/er/l.txt"), "left");
  EXPECT_EQ(mtime(p.right.path() / "deep/er/l.txt"), 1'600'000'000);
  EXPECT_EQ(mtime(p.left.path() / "r.txt"), 1'500'000'000);
  for (const auto& item : fs::recursive_directory_iterator(p.right.path()))
    EXPECT_EQ(item.path().filename().string().find(".brisklane-tmp"), std::string::npos);

  // Nothing marked: no sync starts.
  start_compare_sync(state);
  EXPECT_FALSE(state.syncing);
}

// A name of 255 dots once got, as its temporary sibling, the name of another file (dots, then
// the tag): that file was removed to make room, and lost.
TEST(CompareSync, ATakenSiblingNameIsNeverRemoved) {
  Pair p;
  const std::string dots(255, '.');
  const std::string tag = ".brisklane-tmp-" + std::to_string(::getpid());
  const std::string taken = std::string(255 - tag.size(), '.') + tag;
  p.left.write(dots, "new");
  p.right.write(dots, "old");
  p.right.write(taken, "keep");
  CompareState state = p.open();
  for (CompareEntry& e : state.entries) e.action = e.rel_path == dots ? SyncAction::LeftToRight : SyncAction::None;
  start_compare_sync(state);
  settle(state);
  EXPECT_TRUE(state.sync_errors.empty());
  EXPECT_EQ(read_file(p.right.path() / dots), "new");
  EXPECT_EQ(read_file(p.right.path() / taken), "keep");
}

TEST(CompareSync, FailuresAreListedAndSurviveTheRescan) {
  Pair p;
  p.left.write("f", "file on the left");
  p.right.write("f/x", "under a folder named like the left file");
  p.left.write("g", "fine");
  CompareState state = p.open();
  // The folder holding the name f on the right is a conflict: f is not offered for a copy.
  EXPECT_TRUE(entry(state, "f").name_conflict);
  EXPECT_EQ(entry(state, "f").action, SyncAction::None);
  start_compare_sync(state);
  settle(state);
  // f/x cannot go below a file; g still went across.
  ASSERT_EQ(state.sync_errors.size(), 1u);
  EXPECT_EQ(state.sync_errors[0].first, p.right.str() + "/f/x");
  EXPECT_FALSE(state.sync_errors[0].second.empty());
  EXPECT_EQ(state.sync_copied, 1u);
  EXPECT_EQ(entry(state, "g").status, CompareStatus::Same);
  EXPECT_EQ(read_file(p.right.path() / "f/x"), "under a folder named like the left file");
}

TEST(CompareSync, NeverWritesThroughALinkInTheDestination) {
  Pair p;
  TempDir outside;
  p.left.write("docs/a.txt", "secret");
  fs::create_directory_symlink(outside.path(), p.right.path() / "docs");
  CompareState state = p.open();
  ASSERT_EQ(state.entries.size(), 2u);  // the link is listed, never entered
  start_compare_sync(state);
  settle(state);
  ASSERT_EQ(state.sync_errors.size(), 1u);
  EXPECT_EQ(state.sync_errors[0].second, "\"docs\" est un lien : rien n'est ecrit au travers");
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(CompareSync, CopiesAFileWhoseNameIsAsLongAsNamesGet) {
  Pair p;
  const std::string name(255, 'n');
  p.left.write(name, "long");
  CompareState state = p.open();
  start_compare_sync(state);
  settle(state);
  EXPECT_TRUE(state.sync_errors.empty());
  EXPECT_EQ(read_file(p.right.path() / name), "long");
}

// R/linked.txt -> ../target/secret.txt beside a left file linked.txt: the compare shows the
// link, offers no copy onto it, and Apply never puts a file in its place, nor in the place of a
// link that appears after the scan.
TEST(CompareSync, NeverReplacesALinkOrAnythingButAFile) {
  Pair p;
  TempDir target;
  target.write("secret.txt", "secret");
  p.left.write("linked.txt", "left file");
  p.left.write("later.txt", "left later");
  p.right.write("later.txt", "right later");
  fs::create_symlink(target.path() / "secret.txt", p.right.path() / "linked.txt");
  CompareState state = p.open();
  ASSERT_EQ(state.entries.size(), 2u);
  const CompareEntry& linked = entry(state, "linked.txt");
  ASSERT_TRUE(linked.right);
  EXPECT_EQ(linked.right->kind, StampKind::Link);
  EXPECT_EQ(linked.action, SyncAction::None);
  EXPECT_FALSE(sync_offered(linked, SyncAction::LeftToRight));
  EXPECT_FALSE(sync_offered(linked, SyncAction::RightToLeft));
  EXPECT_EQ(compare_verdict(linked, CompareCriterion::SizeAndDate).status, "lien : laisse tel quel");
  for (CompareEntry& e : state.entries) e.action = SyncAction::LeftToRight;  // as a stale choice would
  fs::remove(p.right.path() / "later.txt");
  fs::create_symlink(target.path() / "secret.txt", p.right.path() / "later.txt");
  start_compare_sync(state);
  settle(state);
  EXPECT_EQ(state.sync_total, 1u) << "the link seen by the scan is no pair";
  ASSERT_EQ(state.sync_errors.size(), 1u);
  EXPECT_EQ(state.sync_errors[0].second, "\"later.txt\" n'est pas un fichier ordinaire : il est laisse tel quel");
  EXPECT_TRUE(fs::is_symlink(p.right.path() / "linked.txt"));
  EXPECT_TRUE(fs::is_symlink(p.right.path() / "later.txt"));
  EXPECT_EQ(read_file(target.path() / "secret.txt"), "secret");
}

// Another program writes on the right between the compare and Apply: those rows fail, what it
// wrote stays, and the other rows still go across.
TEST(CompareSync, ApplyWritesOnlyWhereTheTargetIsStillAsTheCompareSawIt) {
  Pair p;
  p.left.write("appeared.txt", "left, older");
  set_mtime(p.left.write("grown.txt", "left newer"), 1'700'000'000);
  set_mtime(p.right.write("grown.txt", "right"), 1'600'000'000);
  set_mtime(p.left.write("touched.txt", "left newer"), 1'700'000'000);
  set_mtime(p.right.write("touched.txt", "right"), 1'600'000'000);
  p.left.write("fine.txt", "goes across");
  CompareState state = p.open();
  for (CompareEntry& e : state.entries) e.action = SyncAction::LeftToRight;
  p.right.write("appeared.txt", "written after the compare");
  p.right.write("grown.txt", "right, longer now");
  set_mtime(p.right.path() / "grown.txt", 1'600'000'000);
  set_mtime(p.right.path() / "touched.txt", 1'650'000'000);
  start_compare_sync(state);
  settle(state);
  std::map<std::string, std::string> failed;
  for (const auto& [path, text] : state.sync_errors) failed[fs::path(path).filename().string()] = text;
  EXPECT_EQ(failed, (std::map<std::string, std::string>{{"appeared.txt", "modifie depuis la comparaison"},
                                                        {"grown.txt", "modifie depuis la comparaison"},
                                                        {"touched.txt", "modifie depuis la comparaison"}}));
  EXPECT_EQ(read_file(p.right.path() / "appeared.txt"), "written after the compare");
  EXPECT_EQ(read_file(p.right.path() / "grown.txt"), "right, longer now");
  EXPECT_EQ(read_file(p.right.path() / "touched.txt"), "right");
  EXPECT_EQ(read_file(p.right.path() / "fine.txt"), "goes across");
  for (const auto& item : fs::directory_iterator(p.right.path()))
    EXPECT_EQ(item.path().filename().string().find(".brisklane-tmp"), std::string::npos);
}

// The pair of `rel` from `from` to `to`, with what the compare would see at the destination now.
SyncPair pair_as_seen(const TempDir& from, const fs::path& to, const std::string& rel) {
  struct stat st {};
  const bool there = ::lstat((to / rel).c_str(), &st) == 0;
  return {from.str(), to.string(), rel, there ? std::optional(file_stamp(st)) : std::nullopt};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Another program's save that lands while the copy runs is never replaced, whether it rewrote
// the file or renamed a new one over it with the size and time the compare saw.
TEST(CompareSync, ASaveDuringTheCopyFailsTheRowAndStays) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> save;
  };
  const std::vector<Case> cases{
      {"rewritten in place", [](const fs::path& f) { std::ofstream(f, std::ios::app) << ", then saved"; }},
      {"renamed over it",
       [](const fs::path& f) {
         std::ofstream(f.string() + ".new") << "their";  // as long as "older"
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, (f.string() + ".new").c_str(), times, 0), 0);
         fs::rename(f.string() + ".new", f);
       }},
  };
  for (const Case& c : cases) {
    Pair p;
    p.left.write("f", "left, newer");
    set_mtime(p.right.write("f", "older"), 1'600'000'000);
    const SyncPair pair = pair_as_seen(p.left, p.right.path(), "f");
    std::string saved;
    const Status done = copy_within_roots(pair, [&] {
      c.save(p.right.path() / "f");
      saved = read_file(p.right.path() / "f");
    });
    ASSERT_FALSE(done) << c.what << ": replaced";
    EXPECT_EQ(done.error(), "modifie depuis la comparaison") << c.what;
    EXPECT_EQ(read_file(p.right.path() / "f"), saved) << c.what;
    EXPECT_EQ(names_in(p.right.path()), std::vector<std::string>{"f"}) << c.what;
  }
}

// A file of 1 MiB on the left, an older one of its name on the disk, both on their disks.
void newer_over_older(const TempDir& left, const FailingDisk& disk) {
  left.write("f", std::string(1 << 20, 'n'));
  std::ofstream(disk.path() / "f") << "older";
  ::sync();
}

// Onto a disk that stores nothing more, a copy that would replace an older file fails with the
// disk's error and the older file stays.
TEST(CompareSync, AnOlderFileOnADiskThatLosesWritesIsKept) {
  TempDir dir;
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  TempDir left;
  newer_over_older(left, disk);
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  const Status done = copy_within_roots(pair_as_seen(left, disk.path(), "f"));
  ASSERT_FALSE(done) << "reported as copied";
  EXPECT_EQ(done.error(), "Input/output error (os error 5)");
  EXPECT_EQ(read_file(disk.path() / "f"), "older");
  EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"f", "lost+found"}));
}

// A sync over an older file is on the disk itself once it is reported: the disk failing right
// after leaves the new file under its name, not the older one with the new beside it.
TEST(CompareSync, AFileSyncedOverAnOlderOneIsOnTheDiskWhenDone) {
  TempDir dir;
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  TempDir left;
  newer_over_older(left, disk);
  const Status done = copy_within_roots(pair_as_seen(left, disk.path(), "f"));
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  EXPECT_EQ(disk.stored("/f"), std::string(1 << 20, 'n'));
  EXPECT_EQ(disk.stored_names("/"), (std::vector<std::string>{"f", "lost+found"}));
}

// A disk that cannot hold Unix modes (chmod answers ENOSYS, as FAT through FUSE) still takes
// the files a sync sends it, new and over older ones.
TEST(CompareSync, ADiskThatKeepsNoModesTakesTheFiles) {
  const TempDir dir;
  const RefusingFs disk(dir, {.refuse_modes = true});
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  TempDir left;
  left.write("new.txt", "new");
  left.write("over.txt", "newer");
  std::ofstream(disk.path() / "over.txt") << "older";
  set_mtime(disk.path() / "over.txt", 1'000'000'000);
  CompareState state = open_compare_state(left.str(), disk.path().string());
  settle(state);
  for (CompareEntry& e : state.entries) e.action = SyncAction::LeftToRight;
  start_compare_sync(state);
  settle(state);
  EXPECT_TRUE(state.sync_errors.empty()) << state.sync_errors.front().second;
  EXPECT_EQ(read_file(disk.path() / "new.txt"), "new");
  EXPECT_EQ(read_file(disk.path() / "over.txt"), "newer");
}

// The rescan after Apply keeps what the user chose for the rows it finds unchanged: an excluded
// file stays excluded, a failed copy stays chosen; a copied row starts afresh.
TEST(CompareSync, TheRescanAfterApplyKeepsTheChoicesOfUnchangedRows) {
  Pair p;
  p.left.write("excluded.txt", "keep it here");
  p.left.write("copied.txt", "go across");
  p.left.write("deep/x.txt", "cannot go below a file");
  p.right.write("deep", "a file where the folder would go");
  p.right.write("right.txt", "right");
  CompareState state = p.open();
  ASSERT_EQ(state.entries.size(), 5u);
  for (CompareEntry& e : state.entries)
    if (e.rel_path == "excluded.txt" || e.rel_path == "right.txt") e.action = SyncAction::None;
  start_compare_sync(state);
  settle(state);
  EXPECT_EQ(state.sync_errors.size(), 1u);
  EXPECT_EQ(entry(state, "excluded.txt").action, SyncAction::None);
  EXPECT_EQ(entry(state, "right.txt").action, SyncAction::None);
  EXPECT_EQ(entry(state, "deep/x.txt").action, SyncAction::LeftToRight);
  EXPECT_EQ(entry(state, "copied.txt").status, CompareStatus::Same);
  EXPECT_EQ(entry(state, "copied.txt").action, SyncAction::None);
  EXPECT_FALSE(fs::exists(p.right.path() / "excluded.txt"));
  rescan_compare(state);
  settle(state);
  EXPECT_EQ(entry(state, "excluded.txt").action, SyncAction::LeftToRight) << "Compare again starts afresh";
}

// Photo.JPG on the left, photo.jpg on an exFAT right side: one file there. Neither is copied
// over the other by default, and no choice is offered that would.
TEST(CompareSync, NamesThatDifferOnlyByCaseOnADiskThatFoldsCaseAreAConflict) {
  TempDir left, dir;
  const ExfatMount exfat(dir);
  if (!exfat.mounted()) GTEST_SKIP() << exfat.skip_reason;
  left.write("Photo.JPG", "left picture");
  left.write("other.txt", "plain");
  dir.write("exfat/photo.jpg", "right picture");
  CompareState state = open_compare_state(left.str(), exfat.path().string());
  settle(state);
  ASSERT_EQ(state.entries.size(), 3u);
  for (const char* name : {"Photo.JPG", "photo.jpg"}) {
    const CompareEntry& e = entry(state, name);
    EXPECT_TRUE(e.name_conflict) << name;
    EXPECT_EQ(e.action, SyncAction::None) << name;
    EXPECT_FALSE(sync_offered(e, SyncAction::LeftToRight) || sync_offered(e, SyncAction::RightToLeft)) << name;
    EXPECT_EQ(compare_verdict(e, CompareCriterion::SizeAndDate).status, "conflit de nom : laisse tel quel");
  }
  EXPECT_EQ(entry(state, "other.txt").action, SyncAction::LeftToRight);
  start_compare_sync(state);
  settle(state);
  EXPECT_EQ(read_file(exfat.path() / "photo.jpg"), "right picture");
  EXPECT_EQ(read_file(left.path() / "Photo.JPG"), "left picture");
  EXPECT_EQ(read_file(exfat.path() / "other.txt"), "plain");
}

TEST(CompareHashing, VerdictsAndSidecars) {
  UI_LANG = 1;
  Pair p;
  const std::time_t t = 1'700'000'000;
  for (auto* dir : {&p.left, &p.right}) {
    set_mtime(dir->write("same", "abc"), t);
    set_mtime(dir->write("gone", "abc"), t);
  }
  set_mtime(p.left.write("diff", "abc"), t);
  set_mtime(p.right.write("diff", "abd"), t);
  p.left.write("size", "abc");
  p.right.write("size", "abcd");
  p.left.write("lonely", "x");
  CompareState state = p.open();
  EXPECT_EQ(entry(state, "diff").status, CompareStatus::Same);  // size and date cannot tell
  fs::remove(p.right.path() / "gone");

  state.criterion = CompareCriterion::Sha256;
  start_compare_hashing(state);
  EXPECT_TRUE(state.hashing);
  EXPECT_EQ(state.hash_files_total, 8u);
  settle(state);
  EXPECT_EQ(state.hash_files_done, 8u);
  EXPECT_EQ(sha256_verdict(entry(state, "same")).status, "identical");
  EXPECT_EQ(sha256_verdict(entry(state, "same")).fingerprint, "ba7816bf8f01");
  const CompareVerdict diff = sha256_verdict(entry(state, "diff"));
  EXPECT_EQ(diff.status, "same size, different content");
  EXPECT_EQ(diff.fingerprint, "ba7816bf8f01 != a52d159f262b");
  EXPECT_EQ(sha256_verdict(entry(state, "size")).status, "different content");
  EXPECT_EQ(sha256_verdict(entry(state, "gone")).status, "(unreadable)");
  EXPECT_FALSE(entry(state, "lonely").left_digest);

  // Two side-cars per hashed pair, one beside the readable half of "gone", none for it.
  start_compare_sidecars(state);
  settle(state);
  EXPECT_EQ(state.sidecars_written, 7u);
  EXPECT_EQ(read_file(p.right.path() / "same.sha256").substr(64), "  same\n");
  EXPECT_FALSE(fs::exists(p.right.path() / "gone.sha256"));

  // A rescan under SHA-256 hashes again by itself.
  rescan_compare(state);
  EXPECT_FALSE(state.sidecars_written);
  settle(state);
  EXPECT_EQ(sha256_verdict(entry(state, "same")).status, "identical");
  UI_LANG = 0;
  EXPECT_EQ(sha256_verdict(entry(state, "diff")).status, "meme taille, contenu autre");
}

TEST(CompareHashing, NothingToHashStartsNothing) {
  Pair p;
  p.left.write("only", "x");
  CompareState state = p.open();
  start_compare_hashing(state);
  EXPECT_FALSE(state.hashing);
  EXPECT_FALSE(state.hash_events);
}

}  // namespace
}  // namespace bl
