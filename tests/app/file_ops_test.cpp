#include "actions_fixture.h"
#include "app/context_actions.h"
#include "app/file_ops.h"
#include "app/session_bar_requests.h"
#include "app/tab_actions.h"
#include "app/undo.h"
#include "await_disk_tasks.h"
#include "support/await_rows.h"
#include "support/growth.h"
#include "support/process.h"
#include "support/select_rows.h"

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
  EXPECT_TRUE(is_selected(tab(Side::Left), left + "/made"));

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

// An item that refuses keeps its name, and so does each item whose new name it holds (a chain
// into it, a cycle through it, put back whole); the others get theirs, and the entry counts
// only them. The cycle x → y → x passes x through ".brisklane_tmp_0", which a file of the user's
// already holds.
TEST_F(FileOps, ABatchRenameThatAnItemRefusesRenamesTheOthers) {
  const std::string held_back = " : kept its name, its new one being held by an item that could not be renamed";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> plan;
    std::vector<std::string> lines;         // the message, the folder's path left out
    std::map<std::string, std::string> after;  // name → content, the user's files included
  };
  const std::vector<Case> cases = {
      {"a chain into a taken name",
       {{"a", "b"}, {"b", "c"}, {"p", "q"}},
       {"/b : File exists (os error 17)", "/a" + held_back},
       {{"a", "a"}, {"b", "b"}, {"c", "old c"}, {"q", "p"}, {".brisklane_tmp_0", "mine"}}},
      {"a cycle through a refusing item",
       {{"x", "y"}, {"y", "x"}, {"p", "q"}},
       {"/x : File exists (os error 17)", "/y" + held_back},
       {{"x", "x"}, {"y", "y"}, {"c", "old c"}, {"q", "p"}, {".brisklane_tmp_0", "mine"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(left);
    for (const auto& [from, to] : c.plan) dir.write("left/" + from, from);
    dir.write("left/c", "old c");
    dir.write("left/.brisklane_tmp_0", "mine");
    std::vector<std::pair<std::string, std::string>> plan;
    for (const auto& [from, to] : c.plan) plan.emplace_back(left + "/" + from, to);
    apply({FileOpRequest::BatchRename{plan, Side::Left}});
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(left)) after[entry.path().filename()] = read_file(entry.path());
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(message_title(), "Batch rename: errors occurred");
    std::string text;
    for (const std::string& line : c.lines) text += (text.empty() ? "" : "\n") + left + line;
    EXPECT_EQ(message_text(), text);
    EXPECT_EQ(last_entry().title, "Batch rename · 1 file(s)");
    EXPECT_EQ(std::get<JournalAction::BatchRename>(last_entry().action.value).pairs,
              (std::vector<std::pair<std::string, std::string>>{{left + "/p", left + "/q"}}));
    app.dialog.reset();
  }
}

// Four files, one of them immutable, prefix "new_": three get it, the message lists the fourth,
// and the undo puts back the three.
TEST_F(FileOps, AnImmutableFileKeepsItsNameAndTheOthersAreRenamed) {
  std::vector<std::pair<std::string, std::string>> plan;
  for (const char* name : {"a", "b", "c", "d"}) {
    dir.write(std::string("left/") + name, name);
    plan.emplace_back(left + "/" + name, std::string("new_") + name);
  }
  if (run_process({"/usr/bin/chattr", "+i", left + "/c"}).exit_code != 0) GTEST_SKIP() << "chattr +i refused here";
  apply({FileOpRequest::BatchRename{plan, Side::Left}});
  run_process({"/usr/bin/chattr", "-i", left + "/c"});
  EXPECT_EQ(message_text(), left + "/c : Operation not permitted (os error 1)");
  EXPECT_EQ(last_entry().title, "Batch rename · 3 file(s)");
  for (const char* name : {"a", "b", "d"}) EXPECT_EQ(read_file(left + "/new_" + name), name);
  EXPECT_EQ(read_file(left + "/c"), "c");
  app.dialog.reset();
  undo_journal_entry(app, last_entry().id);
  await_disk_tasks(app);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_EQ(read_file(left + "/" + name), name);
  EXPECT_EQ(file_tree(left).size(), 4u);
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

// The confirmed delete of a whole big folder: the frame hands the paths to a worker, which makes
// the journal's copy of them and their keys.
TEST_F(FileOps, ConfirmingADeleteCostsTheFrameTheSameWhateverItsSize) {
  // The workers' work is kept, not run: nothing is queued, so nothing is deleted, and no thread
  // start weighs on the timing.
  auto kept = std::make_shared<std::vector<std::function<void()>>>();
  app.context.run_disk_task = [kept](std::function<void()> work) { kept->push_back(std::move(work)); };
  const double growth = growth_from_1000_to_10000([this](std::size_t count) -> std::function<void()> {
    auto paths = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < count; ++i) paths->push_back(left + "/absent_" + std::to_string(i) + ".txt");
    return [this, paths] {
      apply_file_op(app, FileOpRequest{FileOpRequest::Delete{std::move(*paths), Side::Left, true}});
    };
  });
  EXPECT_LT(growth, CONSTANT_GROWTH_BOUND);
  EXPECT_TRUE(app.ops.queue.empty());
  app.disk_tasks.pending.clear();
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
