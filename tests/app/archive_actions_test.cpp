#include "actions_fixture.h"
#include "app/archive_actions.h"
#include "app/context_actions.h"
#include "app/features/palette.h"
#include "app/file_ops.h"
#include "app/open_entry.h"
#include "app/session_bar_requests.h"
#include "app/tab_actions.h"
#include "app_fixture.h"
#include "briskops/worker_driver.h"
#include "support/growth.h"
#include "support/process.h"
#include "support/select_rows.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace bl {
namespace {

struct ArchiveActions : ActionsFixture {
  ArchiveActions() {
    UI_LANG = 1;
    dir.write("src/docs/a.txt", "alpha");
    dir.write("src/b.txt", "bravo");
    zip = left + "/Photos.ZIP";
    EXPECT_EQ(run_process({"/usr/bin/zip", "-qr", zip, "docs", "b.txt"}, {}, dir.str() + "/src").exit_code, 0);
    relist(Side::Left);
  }
  // The queued operation's job, once its disks are found and it has started. Scheduling, not a
  // poll: a poll would fold the job's first messages into the entry before the test reads them.
  Job& started(std::size_t index) {
    EXPECT_TRUE(wait_until([&] {
      schedule_ops(app.ops.queue, app.context.clock.now());
      return app.ops.queue.at(index).job.has_value();
    })) << "never started";
    return app.ops.queue.at(index).job.value();
  }
  // Every message of the queued operation's job, to its end.
  std::vector<ProgressMessage> run_queued(std::size_t index) {
    std::vector<ProgressMessage> out;
    Job& job = started(index);
    for (auto got = job.progress.recv(); got.has_value(); got = job.progress.recv()) out.push_back(*got.value);
    return out;
  }
  // The chooser the action opened, given the path the user chose, then confirmed.
  void choose(const std::string& path) {
    auto& chooser = std::get<Dialog::Chooser>(app.dialog.value().value);
    chooser.path = path;
    auto request = chooser_request(chooser);
    ASSERT_TRUE(request);
    app.dialog.reset();
    apply_file_op(app, std::move(*request));
  }
  void compress_command() {
    run_palette_command(app, plain_command(CommandId::CompressToZip));
  }
  std::string zip;
};

TEST_F(ArchiveActions, BrowseTakesZipAndSevenZipFilesOfLocalTabsOnly) {
  dir.write("left/notes.zip.txt", "x");
  dir.write("left/broken.zip", "not a zip");
  tab(Side::Left).back = {"/somewhere"};
  EXPECT_FALSE(browse_archive(app, Side::Left, left + "/notes.zip.txt"));
  // Enter on the archive's row.
  const auto& rows = tab(Side::Left).entries;
  tab(Side::Left).cursor = static_cast<std::size_t>(
      std::ranges::find(rows, std::string("Photos.ZIP"), &PaneEntry::name) - rows.begin());
  open_cursor_entry(app, Side::Left);
  // The directory is read on a worker; the tab shows its loading state meanwhile.
  EXPECT_EQ(tab(Side::Left).path, "/ARCHIVE/1");
  EXPECT_TRUE(tab(Side::Left).loading);
  EXPECT_TRUE(tab(Side::Left).entries.empty());
  EXPECT_TRUE(tab(Side::Left).back.empty());
  await_shown_rows(app);
  EXPECT_FALSE(tab(Side::Left).loading);
  // ".." heads the root's rows from the start: there it leaves the archive.
  EXPECT_EQ(row_names(tab(Side::Left)), (std::vector<std::string>{"..", "docs", "b.txt"}));
  EXPECT_EQ(tab(Side::Left).path_text, "Photos.ZIP:/");
  // An archive tab takes no further archive.
  EXPECT_FALSE(browse_archive(app, Side::Left, zip));

  // A failed open still uses its number, says why, and gives the tab back as it was.
  dir.write("right/kept.txt", "k");
  relist(Side::Right);
  tab(Side::Right).back = {"/elsewhere"};
  tab(Side::Right).cursor = 1;
  EXPECT_TRUE(browse_archive(app, Side::Right, left + "/broken.zip"));
  EXPECT_FALSE(app.dialog) << "nothing is known before the worker has read it";
  await_shown_rows(app);
  EXPECT_EQ(message_title(), "Cannot open the archive");
  EXPECT_EQ(tab(Side::Right).path, right);
  EXPECT_EQ(tab(Side::Right).back, std::vector<std::string>{"/elsewhere"});
  EXPECT_EQ(row_names(tab(Side::Right)), (std::vector<std::string>{"..", "kept.txt"}));
  EXPECT_EQ(tab(Side::Right).cursor, 1u);
  app.dialog.reset();
  EXPECT_TRUE(browse_archive(app, Side::Right, zip));
  EXPECT_EQ(tab(Side::Right).path, "/ARCHIVE/3");
}

// Ctrl+T (or the + button) while the archive's directory is still being read: the new tab
// waits for the same reply, even when the tab that entered the archive is closed meanwhile, and
// comes back to the folder the archive was entered from when it cannot be read.
TEST_F(ArchiveActions, ANewTabFromAnArchiveStillBeingReadShowsTheArchiveToo) {
  dir.write("left/broken.zip", "not a zip");
  struct Case {
    std::string archive;
    bool close_first;
    std::vector<std::string> rows;
    bool opens = true;
  } cases[] = {
      {zip, false, {"..", "docs", "b.txt"}},
      {zip, true, {"..", "docs", "b.txt"}},
      {left + "/broken.zip", false, {"..", "broken.zip", "Photos.ZIP"}, false},
  };
  for (const Case& c : cases) {
    Pane& left_pane = pane(app, Side::Left);
    left_pane = new_pane(left);
    await_shown_rows(app);
    app.dialog.reset();
    ASSERT_TRUE(browse_archive(app, Side::Left, c.archive));
    new_tab(left_pane);
    ASSERT_EQ(left_pane.tabs.size(), 2u);
    EXPECT_TRUE(left_pane.tabs[1].loading) << c.archive;
    if (c.close_first) close_tab(app, Side::Left, 0);
    for (left_pane.active = 0; left_pane.active < left_pane.tabs.size(); ++left_pane.active) {
      await_shown_rows(app);
      const TabState& shown = active_tab(left_pane);
      EXPECT_EQ(row_names(shown), c.rows) << c.archive << " tab " << left_pane.active;
      EXPECT_EQ(shown.path_text, c.opens ? "Photos.ZIP:/" : left) << c.archive;
    }
    left_pane.active = 0;
    EXPECT_EQ(message_title(), c.opens ? "" : "Cannot open the archive") << c.archive;
  }
}

TEST_F(ArchiveActions, CopyOutOfAnArchiveTabIsAQueuedExtraction) {
  ASSERT_TRUE(browse_archive(app, Side::Left, zip));
  relist(Side::Left);
  select_all(tab(Side::Left));
  check_copy_move(app, false);
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].kind, OperationKind::Extract);
  EXPECT_EQ(app.ops.queue[0].label, "Extract to " + right);
  const auto messages = run_queued(0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(std::get<ProgressMessage::Finished>(messages.back().value).done, 2u);
  EXPECT_EQ(read_file(right + "/docs/a.txt"), "alpha");
  EXPECT_EQ(read_file(right + "/b.txt"), "bravo");
}

// Two entries of one name list as two rows of one path: F5 on either row alone writes its own.
TEST_F(ArchiveActions, ASelectedRowOfTwoEntriesOfOneNameExtractsItsOwn) {
  const std::string archive = left + "/twice.zip";
  write_python_zip(archive, {{"dup.txt", "first"}, {"dup.txt", "the second one"}});
  relist(Side::Left);
  ASSERT_TRUE(browse_archive(app, Side::Left, archive));
  await_shown_rows(app);
  TabState& t = tab(Side::Left);
  ASSERT_EQ(t.entries.size(), 3u);
  for (std::size_t row = 1; row <= 2; ++row) {
    const std::string own = t.entries[row].size == 5 ? "first" : "the second one";
    clear_selection(t);
    t.selection.insert(t.entries, row);
    t.cursor = 3 - row;
    check_copy_move(app, false);
    ASSERT_EQ(app.ops.queue.size(), 1u);
    const auto messages = run_queued(0);
    app.ops.queue.clear();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(describe(messages.back()), "Finished 1 0") << "row " << row;
    EXPECT_EQ(read_file(right + "/dup.txt"), own) << "row " << row;
    std::filesystem::remove(right + "/dup.txt");
  }
}

// F5 on a folder holding x/../../evil.txt: that item is refused and said so, the rest is written.
TEST_F(ArchiveActions, AnUnsafeEntryInASelectedFolderIsRefusedAndTheOthersExtracted) {
  const std::string archive = left + "/climb.zip";
  write_python_zip(archive, {{"x/ok.txt", "ok"}, {"x/../../evil.txt", "evil"}});
  relist(Side::Left);
  ASSERT_TRUE(browse_archive(app, Side::Left, archive));
  await_shown_rows(app);
  select_paths(tab(Side::Left), {tab(Side::Left).path + "/x"});
  check_copy_move(app, false);
  ASSERT_EQ(app.ops.queue.size(), 1u);
  std::vector<std::string> described;
  for (const ProgressMessage& m : run_queued(0)) {
    const auto* error = std::get_if<ProgressMessage::Error>(&m.value);
    described.push_back(error ? "Error " + error->path + ": " + error->message : describe(m));
  }
  EXPECT_THAT(described, testing::Contains("Error " + right + "/x/../../evil.txt: Unsafe entry path (ignored)."));
  EXPECT_EQ(described.back(), "Finished 1 1");
  EXPECT_EQ(read_file(right + "/x/ok.txt"), "ok");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "evil.txt"));
}

TEST_F(ArchiveActions, ExtractHereMakesTheNextFreeNumberedFolder) {
  dir.mkdir("left/Photos");
  extract_here(app, zip);
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].label, "Extract to " + left + "/Photos (2)");
  run_queued(0);
  EXPECT_EQ(read_file(left + "/Photos (2)/docs/a.txt"), "alpha");
}

TEST_F(ArchiveActions, ExtractToGoesThroughTheChooserToTheChosenFolder) {
  const auto row = std::ranges::find(tab(Side::Left).entries, zip, entry_path) - tab(Side::Left).entries.begin();
  run_context_action(app, Side::Left, ContextChoice{static_cast<std::size_t>(row), ContextAction::ExtractTo});
  ASSERT_TRUE(app.dialog && std::holds_alternative<Dialog::Chooser>(app.dialog->value));
  EXPECT_EQ(std::get<Dialog::Chooser>(app.dialog->value).path, left);
  EXPECT_TRUE(app.ops.queue.empty());
  choose(right + "/out");
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].kind, OperationKind::Extract);
  EXPECT_EQ(app.ops.queue[0].label, "Extract to " + right + "/out");
  run_queued(0);
  EXPECT_EQ(read_file(right + "/out/docs/a.txt"), "alpha");
}

TEST_F(ArchiveActions, CompressProposesTheZipBesideTheSelectionAndQueuesIt) {
  dir.write("left/one.txt", "1");
  dir.write("left/two.txt", "22");
  select_left({"one.txt"});
  compress_command();
  EXPECT_EQ(std::get<Dialog::Chooser>(app.dialog.value().value).path, left + "/one.zip");
  select_left({"one.txt", "two.txt"});
  compress_command();
  EXPECT_EQ(std::get<Dialog::Chooser>(app.dialog.value().value).path, left + "/archive.zip");
  // The chosen path is used as typed: no extension is added.
  choose(right + "/both");
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].kind, OperationKind::Compress);
  EXPECT_EQ(app.ops.queue[0].label, "Compress to " + right + "/both");
  const auto messages = run_queued(0);
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(std::holds_alternative<ProgressMessage::Finished>(messages.back().value));
  const auto listed = run_process({"/usr/bin/unzip", "-Z1", right + "/both"}, {}, right);
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, "one.txt\ntwo.txt\n");
}

// A folder already holding archive.zip to "archive (n).zip": the n names tried are each looked
// up, not searched for among the rows.
TEST_F(ArchiveActions, CompressProposalOverManyTakenNamesGrowsWithTheFolder) {
  const double growth = growth_from_1000_to_10000([&](std::size_t count) -> std::function<void()> {
    app.dialog.reset();
    show_rows(tab(Side::Left), left, count, [](PaneEntry& row, std::size_t i) {
      row.name = i == 0 ? std::string("archive.zip") : "archive (" + std::to_string(i + 1) + ").zip";
    });
    return [this, count] {
      compress_selection(app);
      ASSERT_TRUE(app.dialog);
      EXPECT_EQ(std::get<Dialog::Chooser>(app.dialog->value).path,
                left + "/archive (" + std::to_string(count + 1) + ").zip");
    };
  });
  EXPECT_LT(growth, LINEAR_GROWTH_BOUND);
}

// A compression over a FIFO and a link to a device cannot hold its disk: once it is cancelled
// (or has ended), a copy on the same disk runs.
TEST_F(ArchiveActions, ACompressionOverSpecialFilesNeverHoldsItsDisk) {
  ASSERT_EQ(mkfifo((left + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (left + "/zero").c_str()), 0);
  enqueue_compress(app, {left + "/pipe", left + "/zero"}, left + "/special.zip");
  const std::uint64_t compress = app.ops.queue.back().id;
  started(0);
  cancel_op(app.ops.queue, compress, app.context.clock.now());
  dir.write("left/copied.txt", "copied");
  queue_copy_move(app.ops, OperationKind::Copy, {left + "/copied.txt"}, right, false, read_mount_table(),
                    app.context.clock.now());
  ASSERT_EQ(app.ops.queue.size(), 2u);
  wait_until([&] {
    poll_queue(app.ops, app.context.clock.now());
    return std::ranges::all_of(app.ops.queue, &QueuedOperation::finished);
  });
  ASSERT_TRUE(std::ranges::all_of(app.ops.queue, &QueuedOperation::finished));
  EXPECT_EQ(read_file(right + "/copied.txt"), "copied");
}

TEST_F(ArchiveActions, CompressOnAnArchiveTabIsRefusedWithAStatus) {
  ASSERT_TRUE(browse_archive(app, Side::Left, zip));
  relist(Side::Left);
  tab(Side::Left).cursor = 1;
  compress_command();
  EXPECT_EQ(status(), "Compression works on local folders only.");
  EXPECT_FALSE(app.dialog.has_value());
  EXPECT_TRUE(app.ops.queue.empty());
}

}  // namespace
}  // namespace bl
