/*
 * Moves files to the Recycle Bin and restores them, comparing the job's messages as short texts
 * and then the files on disk. Entries come from a real delete job, or are built by hand where the
 * bin's listed name must differ from the deleted one. Tests start a whole job or hand restore_body
 * to a WorkerDriver, which lets them replace the bin's restore step or cancel at a chosen moment.
 */
#include "briskops/delete_restore.h"

#include "support/trash_env.h"
#include "worker_driver.h"

#include <gtest/gtest.h>

namespace bl {

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// The lambda copies the entries and the bin, so it can run on the driver's thread without relying
// on the caller's arguments.
JobBody restore_body(std::vector<TrashedEntry> entries, RecycleBin bin) {
  return [=](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    run_restore(std::move(progress), std::move(control), entries, bin);
  };
}

struct Restore : ::testing::Test {
  TrashHome home;
  // Initialised from home, so it has to stay declared after it.
  fs::path work = home.root.mkdir("work");

  std::string make(const std::string& relative, const std::string& content = "x") const {
    return home.root.write("work/" + relative, content).string();
  }

  // Deletes the paths through a real delete job and returns what it found for them.
  std::vector<TrashedEntry> trash(const std::vector<std::string>& paths) const {
    auto job = start_delete_job(paths, DeleteMode::ToRecycleBin);
    const auto messages = drain(job.progress);
    for (const auto& m : messages) {
      if (const auto* trashed = std::get_if<ProgressMessage::Trashed>(&m.value)) return trashed->entries;
    }
    // ASSERT macros cannot be used in a function that returns a value; callers stop on the size of
    // the list instead.
    ADD_FAILURE() << "no Trashed message";
    return {};
  }
};

}  // namespace

TEST_F(Restore, DeleteThenRestoreRoundTrip) {
  // two.txt travels with its folder and is not deleted by name, so only two entries are planned.
  const std::vector<std::string> paths{make("one.txt", "1"), make("dir/two.txt", "2"), (work / "dir").string()};
  // A file and a folder holding another file.
  const std::vector<std::string> deleted{paths[0], paths[2]};
  OPS_LANG = 1;
  auto job = start_delete_job(deleted, DeleteMode::ToRecycleBin);
  EXPECT_EQ(job.title, "Moving to Recycle Bin");
  const auto messages = drain(job.progress);
  ASSERT_EQ(describe_all(messages),
            (Texts{"Planned 2 0", "Progress one.txt 1/2", "Progress dir 2/2", "Trashed 2", "Finished 2 0"}));
  const auto entries = std::get<ProgressMessage::Trashed>(messages[3].value).entries;
  EXPECT_EQ(entries[0].path, deleted[0]);
  EXPECT_EQ(entries[1].path, deleted[1]);
  EXPECT_FALSE(fs::exists(work / "dir"));

  OPS_LANG = 0;
  auto restore = start_restore_job(entries);
  EXPECT_EQ(restore.title, "Restauration depuis la Corbeille");
  EXPECT_EQ(describe_all(drain(restore.progress)),
            (Texts{"Planned 2 0", "Progress one.txt 1/2", "Progress dir 2/2", "Finished 2 0"}));
  EXPECT_EQ(read_file(paths[0]), "1");
  EXPECT_EQ(read_file(paths[1]), "2");
  EXPECT_TRUE(fs::is_empty(home.trash() / "info"));
  EXPECT_TRUE(fs::is_empty(home.trash() / "files"));
}

TEST_F(Restore, FailedEntriesGiveOneErrorEachAndTheNextIsRestored) {
  const auto entries = trash({make("taken.txt"), make("gone/f.txt"), make("fine.txt", "fine")});
  ASSERT_EQ(entries.size(), 3u);
  make("taken.txt", "newer");
  // fs::remove takes only an empty folder, which this is since f.txt went to the bin. Now one
  // entry's name is taken and another's folder is missing.
  fs::remove(work / "gone");

  WorkerDriver driver;
  const auto messages = driver.run(restore_body(entries, system_recycle_bin()));
  // Only successes advance the count: fine.txt is the third entry yet shows 1/3, and Finished
  // gives one done and two errors.
  EXPECT_EQ(describe_all(messages),
            (Texts{"Planned 3 0", "Error taken.txt", "Error f.txt", "Progress fine.txt 1/3", "Finished 1 2"}));
  EXPECT_EQ(std::get<ProgressMessage::Error>(messages[1].value).message,
            "Recycle Bin operation failed: the restore target exists: " + (work / "taken.txt").string());
  EXPECT_EQ(read_file(work / "taken.txt"), "newer") << "nothing is overwritten";
  EXPECT_FALSE(fs::exists(work / "gone")) << "a former folder is not recreated";
  EXPECT_EQ(read_file(work / "fine.txt"), "fine");
}

TEST_F(Restore, CancelBetweenEntriesKeepsEarlierOnesRestored) {
  const auto entries = trash({make("first"), make("second")});
  ASSERT_EQ(entries.size(), 2u);
  WorkerDriver driver;
  RecycleBin bin = system_recycle_bin();
  // The sender must be copied before run(), which moves the driver's own away. The cancel goes out
  // once the first file is back, so it is already queued when the worker turns to the second
  // entry.
  bin.restore = [control = driver.sender()](const RecycleBinEntry& item) {
    auto restored = restore_from_trash(item);
    control.send({JobControl::Cancel{}});
    return restored;
  };
  EXPECT_EQ(describe_all(driver.run(restore_body(entries, bin))), (Texts{"Planned 2 0", "Progress first 1/2", "Cancelled"}));
  EXPECT_TRUE(fs::exists(work / "first"));
  EXPECT_FALSE(fs::exists(work / "second"));
}

TEST_F(Restore, ItemRestoredUnderAnotherNameTakesTheDeletedName) {
  // A Recycle Bin that puts the item back under its own name, here without the extension.
  RecycleBin bin = system_recycle_bin();
  // Writes under the listed name, leaving the renaming to the restore: report becomes report.pdf,
  // taken stays because taken.pdf exists, and same needs no change.
  bin.restore = [&](const RecycleBinEntry& item) -> TrashResult<void> {
    make(item.name, "restored");
    return {};
  };
  const auto entry = [&](const std::string& deleted, const std::string& listed) {
    return TrashedEntry{(work / deleted).string(), {"id", listed, work.string(), 1}};
  };
  make("taken.pdf", "other");
  WorkerDriver driver;
  const auto messages = driver.run(
      restore_body({entry("report.pdf", "report"), entry("taken.pdf", "taken"), entry("same", "same")}, bin));
  // Progress names the deleted path even for taken, and an item that keeps its listed name still
  // counts as done.
  EXPECT_EQ(describe_all(messages),
            (Texts{"Planned 3 0", "Progress report.pdf 1/3", "Progress taken.pdf 2/3", "Progress same 3/3", "Finished 3 0"}));
  EXPECT_EQ(read_file(work / "report.pdf"), "restored");
  EXPECT_FALSE(fs::exists(work / "report"));
  EXPECT_EQ(read_file(work / "taken.pdf"), "other") << "a taken deleted path is not replaced";
  EXPECT_EQ(read_file(work / "taken"), "restored");
  EXPECT_EQ(read_file(work / "same"), "restored");
}

// With no entry to restore, both the plan and the end are still reported, and the TrashHome
// fixture is not needed.
TEST(RestoreWorker, EmptyListPlansAndFinishes) {
  WorkerDriver driver;
  EXPECT_EQ(describe_all(driver.run(restore_body({}, system_recycle_bin()))), (Texts{"Planned 0 0", "Finished 0 0"}));
}

}  // namespace bl
