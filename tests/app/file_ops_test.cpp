#include "actions_fixture.h"
#include "await_disk_tasks.h"
#include "support/await_rows.h"
#include "app/chrome_requests.h"

#include <gtest/gtest.h>

#include <map>

namespace bl {

namespace fs = std::filesystem;

namespace {

struct FileOps : ActionsFixture {
  FileOps() { UI_LANG = 1; }
  const JournalEntry& last_entry() { return app.ops.journal.back(); }
  // The request, and the frames until its worker has answered.
  void apply(FileOpRequest request) {
    apply_file_op(app, std::move(request));
    await_disk_tasks(app);
  }
};

}  // namespace

// The folder is listed again on a worker, never in the frame: the made or renamed item is
// the cursor's once the worker's rows are in.
TEST_F(FileOps, NewFolderFileAndRenameMakeJournalEntries) {
  dir.write("left/z.txt", "z");
  relist(Side::Left);
  const auto cursor_name = [&] { return tab(Side::Left).entries.at(tab(Side::Left).cursor).name; };
  apply({FileOpRequest::NewFolder{"  made  ", Side::Left}});
  EXPECT_TRUE(fs::is_directory(left + "/made"));
  ASSERT_EQ(app.ops.journal.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<JournalAction::CreateFolder>(last_entry().action.value));
  EXPECT_EQ(tab(Side::Left).entries.size(), 2u) << "listed in the frame";
  EXPECT_GT(host.now_requests(), 0) << "the frame that takes the rows in is asked for";
  await_shown_rows(app);
  EXPECT_EQ(cursor_name(), "made");
  EXPECT_TRUE(tab(Side::Left).selection.contains(left + "/made"));

  apply({FileOpRequest::NewFile{"note.txt", Side::Left, false}});
  EXPECT_EQ(fs::file_size(left + "/note.txt"), 0u);
  EXPECT_EQ(last_entry().title, "New file");
  EXPECT_EQ(last_entry().detail, left + "/note.txt");

  await_shown_rows(app);
  EXPECT_EQ(cursor_name(), "note.txt");

  apply({FileOpRequest::Rename{left + "/note.txt", "renamed.txt", Side::Left}});
  EXPECT_TRUE(fs::exists(left + "/renamed.txt"));
  await_shown_rows(app);
  EXPECT_EQ(cursor_name(), "renamed.txt");
  EXPECT_TRUE(std::holds_alternative<JournalAction::Rename>(last_entry().action.value));
  EXPECT_EQ(app.ops.journal.size(), 3u);
  EXPECT_FALSE(app.dialog);
}

// The one system call of each waits on the disk's worker, never in the frame: until it
// answers, the frames go on and nothing is made, renamed or recorded.
TEST_F(FileOps, TheSystemCallRunsOnAWorkerWhileTheFramesGoOn) {
  dir.write("left/old.txt", "o");
  dir.write("left/other.txt", "b");
  HeldDiskWork held(app);
  apply_file_op(app, {FileOpRequest::NewFolder{"made", Side::Left}});
  apply_file_op(app, {FileOpRequest::NewFile{"made.txt", Side::Left, false}});
  apply_file_op(app, {FileOpRequest::Rename{left + "/old.txt", "new.txt", Side::Left}});
  apply_file_op(app, {FileOpRequest::BatchRename{{{left + "/other.txt", "batch.txt"}}, Side::Left}});
  for (int frame = 0; frame < 3; ++frame) disk_tasks_step(app);
  EXPECT_EQ(held.started(), 4);
  using Tree = std::map<std::string, std::string>;
  const Tree before{{"old.txt", "o"}, {"other.txt", "b"}};
  EXPECT_EQ(file_tree(left), before);
  EXPECT_TRUE(app.ops.journal.empty());
  EXPECT_FALSE(app.dialog);

  held.open();
  await_disk_tasks(app);
  EXPECT_EQ(file_tree(left), (Tree{{"made", "/"}, {"made.txt", ""}, {"new.txt", "o"}, {"batch.txt", "b"}}));
  EXPECT_EQ(app.ops.journal.size(), 4u);
  EXPECT_FALSE(app.dialog);
}

// Enter in the path field asks the disk on its worker whether the path is a folder: until it
// answers the frames go on and the tab stays; then a folder is entered and anything else is
// refused with its message. An answer for a tab that moved meanwhile goes nowhere.
TEST_F(FileOps, APathTypedInThePathBarIsCheckedOnAWorker) {
  UI_LANG = 1;
  dir.mkdir("left/sub");
  {
    HeldDiskWork held(app);
    enter_typed_path(app, Side::Left, left + "/sub");
    enter_typed_path(app, Side::Right, dir.str() + "/missing");
    for (int frame = 0; frame < 3; ++frame) disk_tasks_step(app);
    EXPECT_EQ(held.started(), 2);
    EXPECT_EQ(tab(Side::Left).path, left);
    EXPECT_FALSE(app.dialog);
  }
  await_disk_tasks(app);
  EXPECT_EQ(tab(Side::Left).path, left + "/sub");
  EXPECT_EQ(tab(Side::Right).path, right);
  EXPECT_EQ(message_title(), "Path not found");
  EXPECT_EQ(message_text(), "\"" + dir.str() + "/missing\" is not an accessible folder.");

  app.dialog.reset();
  {
    HeldDiskWork held(app);
    enter_typed_path(app, Side::Right, left);
    navigate_to(tab(Side::Right), left + "/sub");
  }
  await_disk_tasks(app);
  EXPECT_EQ(tab(Side::Right).path, left + "/sub") << "the tab went elsewhere: the answer is not used";
  await_shown_rows(app);
}

// A tab that went to another folder while its new folder was on the disk's worker: the folder
// and its journal entry are made all the same, and the tab keeps what it shows now.
TEST_F(FileOps, ATabThatWentElsewhereMeanwhileKeepsItsCursor) {
  dir.write("right/keep.txt", "k");
  {
    HeldDiskWork held(app);
    apply_file_op(app, {FileOpRequest::NewFolder{"made", Side::Left}});
    tab(Side::Left) = new_tab_state(right);
  }
  await_disk_tasks(app);
  EXPECT_TRUE(fs::is_directory(left + "/made"));
  EXPECT_EQ(app.ops.journal.size(), 1u);
  EXPECT_FALSE(tab(Side::Left).focus_on_listing);
  EXPECT_TRUE(tab(Side::Left).selection.empty());
}

TEST_F(FileOps, ExistingNamesAreNeverReplaced) {
  dir.write("left/keep.txt", "precious");
  dir.write("left/other.txt", "other");
  dir.mkdir("left/folder");
  struct Case {
    FileOpRequest request;
    std::string title;
  } cases[] = {
      {{FileOpRequest::NewFolder{"folder", Side::Left}}, "Cannot create folder"},
      {{FileOpRequest::NewFile{"keep.txt", Side::Left, false}}, "Cannot create file"},
      {{FileOpRequest::Rename{left + "/other.txt", "keep.txt", Side::Left}}, "Cannot rename"},
  };
  for (Case& c : cases) {
    app.dialog.reset();
    apply(std::move(c.request));
    EXPECT_EQ(message_title(), c.title);
    EXPECT_NE(message_text().find("File exists"), std::string::npos) << message_text();
  }
  EXPECT_EQ(read_file(left + "/keep.txt"), "precious");
  EXPECT_EQ(read_file(left + "/other.txt"), "other");
  EXPECT_TRUE(app.ops.journal.empty());
}

// Only one plain item name: nothing is made or moved outside the shown folder.
TEST_F(FileOps, NamesThatAreNotOneItemAreRefused) {
  dir.write("left/keep.txt", "precious");
  dir.mkdir("left/sub");
  for (const std::string& bad : std::vector<std::string>{"a/b", "..", "../x", ".", std::string("a\0b", 3), "sub/../../out"}) {
    const struct {
      FileOpRequest request;
      const char* title;
    } cases[] = {
        {{FileOpRequest::NewFolder{bad, Side::Left}}, "Cannot create folder"},
        {{FileOpRequest::NewFile{bad, Side::Left, false}}, "Cannot create file"},
        {{FileOpRequest::Rename{left + "/keep.txt", bad, Side::Left}}, "Cannot rename"},
    };
    for (const auto& c : cases) {
      app.dialog.reset();
      apply(c.request);
      EXPECT_EQ(message_title(), c.title) << bad;
      EXPECT_NE(message_text().find("one item name"), std::string::npos) << message_text();
    }
  }
  EXPECT_EQ(read_file(left + "/keep.txt"), "precious");
  EXPECT_TRUE(fs::is_empty(left + "/sub"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "nothing beside left/";
  EXPECT_TRUE(app.ops.journal.empty());
}

TEST_F(FileOps, RenamingToTheSameNameDoesNothing) {
  dir.write("left/same.txt", "x");
  apply({FileOpRequest::Rename{left + "/same.txt", " same.txt ", Side::Left}});
  EXPECT_FALSE(app.dialog);
  EXPECT_TRUE(app.ops.journal.empty());
  EXPECT_EQ(read_file(left + "/same.txt"), "x");
}

TEST_F(FileOps, BlankNamesDoNothing) {
  apply({FileOpRequest::NewFolder{" \u00a0\t", Side::Left}});
  apply({FileOpRequest::NewFile{"  ", Side::Left, false}});
  EXPECT_TRUE(fs::is_empty(left));
  EXPECT_FALSE(app.dialog);
  EXPECT_TRUE(app.ops.journal.empty());
}

TEST_F(FileOps, BatchRenameSwapsNames) {
  dir.write("left/x", "x");
  dir.write("left/y", "y");
  apply({FileOpRequest::BatchRename{{{left + "/x", "y"}, {left + "/y", "x"}}, Side::Left}});
  EXPECT_EQ(read_file(left + "/x"), "y");
  EXPECT_EQ(read_file(left + "/y"), "x");
  EXPECT_EQ(last_entry().title, "Batch rename · 2 file(s)");
  EXPECT_EQ(last_entry().detail, "x → y (+1 more)");
  EXPECT_FALSE(app.dialog);
}

// A batch rename is all or none: a refusal puts back what already moved, lists the item that
// refused and leaves no entry. a → b chains into b → c, whose name is taken outside the plan;
// a → taken refuses at once while the other item could go.
TEST_F(FileOps, ABatchRenameThatAnItemRefusesRenamesNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> plan;
    std::string refused;
  };
  for (const Case& c : {Case{"a chain", {{"a", "b"}, {"b", "c"}}, "b"},
                        Case{"a taken name", {{"a", "taken"}, {"b", "m"}}, "a"}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(left);
    dir.write("left/a", "a");
    dir.write("left/b", "b");
    dir.write("left/c", "old c");
    dir.write("left/taken", "t");
    const auto before = file_tree(left);
    std::vector<std::pair<std::string, std::string>> plan;
    for (const auto& [from, to] : c.plan) plan.emplace_back(left + "/" + from, to);
    apply({FileOpRequest::BatchRename{plan, Side::Left}});
    EXPECT_EQ(file_tree(left), before) << "no item renamed, none under a temporary name";
    EXPECT_EQ(message_title(), "Batch rename: errors occurred");
    EXPECT_EQ(message_text(), left + "/" + c.refused + " : File exists (os error 17)");
    EXPECT_TRUE(app.ops.journal.empty());
    app.dialog.reset();
  }
}

TEST_F(FileOps, DeleteIsQueuedWithItsJournalNote) {
  std::vector<std::string> paths;
  for (const char* name : {"1", "2", "3", "4", "5"}) paths.push_back(dir.write(std::string("left/") + name, "x"));
  apply({FileOpRequest::Delete{paths, Side::Left, false}});
  ASSERT_EQ(app.ops.queue.size(), 1u);
  const QueuedOperation& op = app.ops.queue[0];
  EXPECT_EQ(op.kind, OperationKind::Delete);
  EXPECT_EQ(op.label, "Delete 5 item(s)");
  EXPECT_EQ(op.disk_keys.size(), 1u);
  ASSERT_TRUE(op.journal_info);
  EXPECT_EQ(std::get<PendingJournal::Delete>(op.journal_info->value).paths, paths);
}

}  // namespace bl

namespace bl {

// The menu acts on the entry it was opened on, not on whatever now sits at its row.
TEST_F(FileOps, TheItemMenuActsOnTheClickedEntry) {
  UI_LANG = 1;
  dir.write("left/b.txt", "");
  dir.write("left/c.txt", "");
  list_again(tab(Side::Left));
  await_rows(tab(Side::Left));
  const std::size_t row_of_b = 1;  // after ".."
  ASSERT_EQ(tab(Side::Left).entries[row_of_b].name, "b.txt");
  dir.write("left/a.txt", "");  // created from outside while the menu is open
  list_again(tab(Side::Left));
  await_rows(tab(Side::Left));
  ASSERT_EQ(tab(Side::Left).entries[row_of_b].name, "a.txt");

  run_context_action(app, Side::Left, ContextChoice{row_of_b, ContextAction::Rename, left + "/b.txt"});
  ASSERT_TRUE(app.dialog);
  const auto* rename = std::get_if<Dialog::Rename>(&app.dialog->value);
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->path, left + "/b.txt");

  app.dialog.reset();
  std::filesystem::remove(left + "/c.txt");
  list_again(tab(Side::Left));
  await_rows(tab(Side::Left));
  run_context_action(app, Side::Left, ContextChoice{2, ContextAction::Delete, left + "/c.txt"});
  EXPECT_FALSE(app.dialog) << "nothing else is deleted";
  EXPECT_EQ(status(), "\"c.txt\" is no longer in this folder.");
}

}  // namespace bl
