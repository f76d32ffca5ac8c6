/*
 * Follows copies and moves from queue_copy_move to their queue entry, with its label, disk keys
 * and journal note, and for real copies on to the written files and the journal. Disk keys are
 * found through ops.find_keys; where HeldKeyFinding holds that work, a test calls run_all and then
 * poll_queue before it looks at keys or expects a start. The real copies are driven only by
 * repeated poll_queue calls, and the tests check that two entries sharing a disk never run
 * together.
 */
#include "fake_job.h"
#include "support/exfat_mount.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace bl {

TEST(QueueCopyMove, EnqueueCarriesKeysLabelAndJournalNote) {
  OpsState ops;
  HeldKeyFinding finding(ops);
  // Both disks are busy, so no real job starts.
  auto busy = enqueue_fake(ops, {"/mnt/b/other", "/mnt/c/other"}, t0());
  {
    // The label is made when the entry is queued: it is still English below, although French is in
    // force by the time it is read.
    ScopedLang english(1);
    queue_copy_move(ops, OperationKind::Copy, {"/mnt/a/x", "/mnt/a/y"}, "/mnt/b/backup", true, fixture_mounts(),
                      t0());
  }
  ScopedLang french(0);
  queue_copy_move(ops, OperationKind::Move, {"/mnt/c/x"}, "/mnt/c/in", false, fixture_mounts(), t0());
  finding.run_all();
  poll_queue(ops, t0());

  const auto& copy = ops.queue[1];
  EXPECT_EQ(copy.kind, OperationKind::Copy);
  EXPECT_EQ(copy.label, "Copy to /mnt/b/backup");
  // Keys come from the sources and the destination, without duplicates: two sources on /mnt/a give
  // one key. Only /mnt/b is taken by the busy job, so that is the disk waited for.
  EXPECT_EQ(copy.disk_keys, (std::vector<std::string>{"/mnt/a", "/mnt/b"}));
  EXPECT_EQ(copy.waiting_for, "/mnt/b");
  const auto& note = std::get<PendingJournal::Copy>(copy.journal_info->value);
  EXPECT_EQ(note.sources, (std::vector<std::string>{"/mnt/a/x", "/mnt/a/y"}));
  EXPECT_EQ(note.destination, "/mnt/b/backup");

  const auto& move = ops.queue[2];
  EXPECT_EQ(move.kind, OperationKind::Move);
  EXPECT_EQ(move.label, "Deplacer vers /mnt/c/in");
  EXPECT_TRUE(std::holds_alternative<PendingJournal::Move>(move.journal_info->value));
  // Source and destination lie on the same disk, so a single key remains.
  EXPECT_EQ(move.disk_keys, (std::vector<std::string>{"/mnt/c"}));
  EXPECT_EQ(move.waiting_for, "/mnt/c");
}

// The verify setting reaches the request for a copy but is dropped for a move, even when it is on.
TEST(QueueCopyMove, VerifyOnlyCopiesWhenTheSettingIsOn) {
  EXPECT_TRUE(copy_move_request(OperationKind::Copy, {"/a"}, "/b", true).verify);
  EXPECT_FALSE(copy_move_request(OperationKind::Copy, {"/a"}, "/b", false).verify);
  const auto move = copy_move_request(OperationKind::Move, {"/a"}, "/b", true);
  EXPECT_FALSE(move.verify);
  EXPECT_TRUE(move.is_move);
}

// Real copies: two on the temporary folder's file system take turns, one inside /dev/shm
// runs beside them.
TEST(QueueCopyMove, RealCopiesShareADiskOneAtATime) {
  const MountTable mounts = read_mount_table();
  TempDir tmp;
  std::optional<TempDir> shm;
  {
    // TempDir takes its place from TMPDIR when constructed, so the variable is changed just for
    // that moment; the optional lets the folder outlive the scope.
    ScopedEnv in_shm("TMPDIR", "/dev/shm");
    shm.emplace();
  }
  const auto tmp_key = disk_key(tmp.str(), mounts);
  const auto shm_key = disk_key(shm->str(), mounts);
  // Without two different keys the third copy would have to wait like the second, and the checks
  // below would not hold.
  if (!tmp_key || !shm_key || tmp_key == shm_key) GTEST_SKIP() << "/dev/shm is not a mount of its own here";

  // The three contents differ in length by their last character, so a file copied to the wrong
  // place would not compare equal.
  const std::string payload(256 * 1024, 'x');
  const auto a = tmp.write("src1/a.bin", payload).string();
  const auto b = tmp.write("src2/b.bin", payload + "b").string();
  const auto c = shm->write("src/c.bin", payload + "c").string();
  const auto out1 = tmp.mkdir("out1").string();
  const auto out2 = tmp.mkdir("out2").string();
  const auto out3 = shm->mkdir("out").string();

  ScopedLang english(1);
  OpsState ops;
  HeldKeyFinding finding(ops);
  queue_copy_move(ops, OperationKind::Copy, {a}, out1, true, mounts, OpsClock::now());
  queue_copy_move(ops, OperationKind::Copy, {b}, out2, true, mounts, OpsClock::now());
  queue_copy_move(ops, OperationKind::Copy, {c}, out3, true, mounts, OpsClock::now());
  finding.run_all();
  poll_queue(ops, OpsClock::now());
  EXPECT_TRUE(op_running(ops.queue[0]));
  EXPECT_EQ(ops.queue[1].waiting_for, tmp_key);
  EXPECT_TRUE(op_running(ops.queue[2]));

  wait_until([&] {
    poll_queue(ops, OpsClock::now());
    // Looked at right after each poll, the step that can end one entry and start the next.
    EXPECT_FALSE(op_running(ops.queue[0]) && op_running(ops.queue[1]));
    return std::ranges::all_of(ops.queue, &QueuedOperation::finished);
  });
  ASSERT_EQ(ops.queue.size(), 3u);
  for (const auto& op : ops.queue) {
    EXPECT_TRUE(op.finished && !op.cancelled) << op.label;
    EXPECT_TRUE(op.errors.empty()) << op.label;
  }
  // Equal times are allowed: one poll, given one time, may end the first copy and start the
  // second.
  EXPECT_GE(*ops.queue[1].started_at, *ops.queue[0].finished_at);
  EXPECT_EQ(read_file(out1 + "/a.bin"), payload);
  EXPECT_EQ(read_file(out2 + "/b.bin"), payload + "b");
  EXPECT_EQ(read_file(out3 + "/c.bin"), payload + "c");
  ASSERT_EQ(ops.journal.size(), 3u);
  // Looked up by its detail, because the copies on separate disks may end in either order.
  const auto first = std::ranges::find(ops.journal, a + " → " + out1, &JournalEntry::detail);
  ASSERT_NE(first, ops.journal.end());
  EXPECT_EQ(first->title, "Copy · 1 element(s)");
}

// A copy into a mounted disk through a link to it waits for the one straight into it: the link
// leads to that disk, whatever its path's text says.
TEST(QueueCopyMove, CopiesIntoOneDiskThroughALinkNeverRunAtOnce) {
  TempDir dir;
  // Resolved first, so that the path has no link of its own and matches the text in the mount
  // table.
  const std::string disk = std::filesystem::canonical(dir.mkdir("disk")).string();
  const std::string link = std::filesystem::canonical(dir.path()).string() + "/link";
  // Keeps the tmpfs mounted below out of the view of other processes.
  if (!enter_private_mount_namespace()) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  // Declared after `dir` and before `on_disk`, so on every exit, a failed ASSERT included, the
  // files on the disk go first, then the mount, then the folder under it.
  const struct Unmount {
    const std::string& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  std::filesystem::create_directory_symlink(disk, link);
  const MountTable mounts = read_mount_table();
  // The premise of the test: by path text alone the two look like different disks, so only
  // following the link can make the second copy wait.
  ASSERT_NE(disk_key(link, mounts), disk_key(disk, mounts)) << "the link's text lies on another disk";

  const std::string payload(4 << 20, 'x');
  const TempDir on_disk(disk);
  const std::string a = on_disk.write("s1/a.bin", payload).string();
  on_disk.write("s2/b.bin", payload + "b");
  // The second source and its target are reached through the link, though both lie on the same
  // tmpfs as the first copy.
  const std::string b = link + "/" + on_disk.path().filename().string() + "/s2/b.bin";
  const std::string out1 = on_disk.mkdir("out1").string();
  const std::string out2 = link + "/" + on_disk.path().filename().string() + "/out2";
  on_disk.mkdir("out2");

  // find_keys is left as OpsState sets it, so the loop below has to poll until the keys are in and
  // both copies have ended.
  OpsState ops;
  queue_copy_move(ops, OperationKind::Copy, {a}, out1, true, mounts, OpsClock::now());
  queue_copy_move(ops, OperationKind::Copy, {b}, out2, true, mounts, OpsClock::now());
  bool ran_together = false;
  EXPECT_TRUE(wait_until([&] {
    // Once true it stays true, so one overlap seen in any round fails the test.
    ran_together = ran_together || (op_running(ops.queue[0]) && op_running(ops.queue[1]));
    poll_queue(ops, OpsClock::now());
    return std::ranges::all_of(ops.queue, &QueuedOperation::finished);
  }, std::chrono::seconds(60)));
  EXPECT_FALSE(ran_together) << "both copies ran at once on one disk";
  for (const auto& op : ops.queue) EXPECT_TRUE(op.finished && op.errors.empty()) << op.label;
  EXPECT_EQ(ops.queue[1].disk_keys, std::vector<std::string>{disk});
  EXPECT_EQ(read_file(out1 + "/a.bin"), payload);
  EXPECT_EQ(read_file(on_disk.path() / "out2/b.bin"), payload + "b");
}

}  // namespace bl
