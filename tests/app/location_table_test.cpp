// One table of user actions driven through each kind of location: a real local folder, a zip
// made by zip, and a real FTP server. Each action goes the user's way (the action, its dialog
// answered, the queue and the server tasks run by the frame logic), and the table says what
// each kind then holds and what the user was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/archive_actions.h"
#include "app/copy_paste.h"
#include "app/features/compare.h"
#include "app/file_ops.h"
#include "app/location_actions.h"
#include "app/open_entry.h"
#include "app/tab_actions.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "remote/jobs/jobs.h"
#include "shown_rows.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/select_rows.h"
#include "support/wait.h"

namespace bl {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;


// A tab on the server's root over a connection of its own, or why none opened.
Result<TabState> server_tab(const FtpServer& ftp, const App& app) {
  // The opener is built and called in one expression, so the connection has already opened or
  // failed here, and a failure reaches the caller as the error of this result.
  Result<std::unique_ptr<RemoteFs>> connection = silent_opener(ftp.params(), app.context.connection_options)();
  if (!connection) return fail(connection.error());
  // The location holds the connection as a shared pointer, so the unique one is moved into it;
  // copies of the tab then share a single connection.
  return new_remote_tab(
      RemoteLocation{ftp.params(), remote_root_path(ftp.params()), std::shared_ptr<RemoteFs>(std::move(*connection))});
}

// The one-shot tasks and the queue ended, then the shown tabs' rows.
void settle(App& app) {
  // A failed ASSERT returns from this helper only: the rows are then not awaited, but the calling
  // test goes on with its own checks.
  ASSERT_TRUE(tasks_and_queue_ended(app)) << "a task never ended";
  // The actions change folders on disk or on the server, so both panes are asked to list again
  // before their rows are awaited; otherwise the checks could read rows from before the action.
  for (Pane& each : app.panes) active_tab_mut(each).listing_asked = true;
  await_shown_rows(app);
}

// Carries out the dialog an action opened as its user would confirm it, `typed` in its name field.
void confirm(App& app, const std::string& typed = {}) {
  // Having no dialog is not a failure here: the caller's checks on the content and on the message
  // decide whether the action did what it should.
  if (!app.dialog) return;
  std::optional<FileOpRequest> request;
  std::visit(
      [&](const auto& value) {
        using D = std::decay_t<decltype(value)>;
        // Each dialog type has its own fields, so the branch is picked at compile time. The side,
        // path and items come from the dialog itself, which means a dialog opened with wrong
        // values produces a wrong request and shows up in the checks.
        if constexpr (std::is_same_v<D, Dialog::NewFolder>) request = {FileOpRequest::NewFolder{typed, value.side}};
        else if constexpr (std::is_same_v<D, Dialog::NewFile>)
          request = {FileOpRequest::NewFile{typed, value.side, value.open_after}};
        else if constexpr (std::is_same_v<D, Dialog::Rename>)
          request = {FileOpRequest::Rename{value.path, typed, value.side}};
        else if constexpr (std::is_same_v<D, Dialog::DeleteConfirm>)
          request = {FileOpRequest::Delete{value.items, value.side, value.permanent}};
      },
      app.dialog->value);
  // A refusal arrives as a Dialog::Message, which matches no branch above. It leaves the request
  // empty and the dialog standing, so message_text can still read it.
  if (!request) return;
  // The dialog is closed before the request runs, so one that stands afterwards was opened by the
  // operation and not by the action that asked.
  app.dialog.reset();
  apply_file_op(app, std::move(*request));
}

// Returns an empty string both when no dialog stands and when the dialog is not a message box. The
// status line is not looked at; told covers that.
std::string message_text(const App& app) {
  const auto* message = app.dialog ? std::get_if<Dialog::Message>(&app.dialog->value) : nullptr;
  return message ? message->text : std::string();
}

// Stands in for a dialog's text in the refusal table, where it matters only that the action went
// as far as asking.
constexpr const char* OPENED = "(its dialog opened)";

// What the user was told: the message box's text, else OPENED when the action's own dialog
// opened, else the status line's text.
std::string told(const App& app) {
  // A dialog wins over the status line, so a status text left beside an open dialog goes
  // unnoticed.
  if (app.dialog) return std::holds_alternative<Dialog::Message>(app.dialog->value) ? message_text(app) : OPENED;
  return app.status ? app.status->text : std::string();
}

// Always the right pane, whichever side is active: both tests put the location under test there
// and use the left pane as the other side.
TabState& shown(App& app) { return active_tab_mut(pane(app, Side::Right)); }

// The cursor on the named row, nothing selected (a made item comes selected).
void cursor_on(App& app, std::string_view name) {
  TabState& tab = shown(app);
  clear_selection(tab);
  const auto row = std::ranges::find(tab.entries, name, &PaneEntry::name);
  // On a missing name the helper returns here and the cursor stays where it was, so later failures
  // in the same step may only follow from this one.
  ASSERT_NE(row, tab.entries.end()) << name;
  tab.cursor = static_cast<std::size_t>(row - tab.entries.begin());
}

// Names come in the order the tab lists them, without the parent row, which an archive's top shows
// but its expected content does not include.
std::vector<std::string> names(const TabState& tab) {
  std::vector<std::string> out;
  for (const PaneEntry& row : tab.entries)
    if (!row.is_parent) out.push_back(row.name);
  return out;
}

// These texts are compared whole with what the app shows, which is why both tests set the language
// to English first.
constexpr const char* READ_ONLY =
    "Read-only browsing inside an archive: create/rename/delete is not supported.";
constexpr const char* CLIPBOARD_TAKE = "Clipboard not supported for remote/archive locations (use Copy, F5)";
constexpr const char* CLIPBOARD_PASTE =
    "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.";

// Shared by the table and the loop, which recognises this step by its name in order to add the
// opening check.
constexpr const char* COPY_OUT = "copy out to the other pane";

// The values index the arrays of kind names and of told texts, so those must keep the order local,
// remote, archive.
enum KindIndex { Local, Remote, Archive };

struct Outcome {
  Tree holds;                   // what the location holds afterwards
  std::string told;             // what the user was told
  // Left empty, the other pane's folder is not checked for that step.
  std::optional<Tree> peer{};   // what the local folder of the other pane holds afterwards
};

// Steps build on each other: what one leaves in the location is where the next one starts, so
// inserting or moving a step changes the expected trees after it.
struct Step {
  const char* what;
  std::function<void(App&)> act;
  Outcome local;
  Outcome remote;
  Outcome archive;
  const Outcome& expected(KindIndex kind) const { return kind == Local ? local : kind == Remote ? remote : archive; }
};

}  // namespace

TEST(LocationTable, EveryKindTakesTheSameActions) {
  AppFixture f;
  ScopedLang english{1};
  AppConfig config = f.config();
  config.hide_about_on_startup = true;
  const std::string peer = f.dir.mkdir("peer").string();
  const std::string local = f.dir.mkdir("local").string();
  f.dir.write("local/item.txt", "local");
  f.dir.write("peer/in.txt", "sent");
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::ofstream(ftp.root() + "/item.txt") << "served";
  f.dir.write("pack/item.txt", "packed");
  const std::string zip = f.dir.str() + "/pack.zip";
  // Run from inside the pack folder so that the entry is stored as plain item.txt, without a
  // folder in front of it.
  const ProcessResult zipped = run_process({"/usr/bin/zip", "-q", zip, "item.txt"}, {}, f.dir.str() + "/pack");
  ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
  const std::string zip_bytes = read_file(zip);

  App app = f.make(config);
  std::string launched;  // the content of what was handed to a program
  // Replaces the launcher so that no program starts. The file is read during the call, so the
  // check does not depend on the handed-over copy still existing afterwards.
  app.context.launch_default_program = [&](const std::string& path, OpenerFailed) {
    launched = read_file(path);
    return Status{};
  };

  const Tree archive_holds{{"item.txt", "packed"}};
  const Step steps[] = {
      {"list", [](App&) {}, {{{"item.txt", "local"}}, ""}, {{{"item.txt", "served"}}, ""}, {archive_holds, ""}},
      {"new folder",
       [](App& app) {
         new_folder_action(app);
         confirm(app, "made");
       },
       {{{"item.txt", "local"}, {"made", "/"}}, ""},
       {{{"item.txt", "served"}, {"made", "/"}}, ""},
       {archive_holds, READ_ONLY}},
      {"rename",
       [](App& app) {
         cursor_on(app, "item.txt");
         rename_action(app);
         // Typed with a space on either side while the expected trees hold plain renamed.txt, so
         // the trimming of names is checked too.
         confirm(app, " renamed.txt ");
       },
       {{{"renamed.txt", "local"}, {"made", "/"}}, ""},
       {{{"renamed.txt", "served"}, {"made", "/"}}, ""},
       {archive_holds, READ_ONLY}},
      {COPY_OUT,
       [](App& app) {
         // The last row is the file in each kind: a local folder and the server list made and
         // renamed.txt, while the unchanged archive lists only item.txt.
         cursor_on(app, names(shown(app)).back());
         // The flag chooses between the two operations: false copies, true moves.
         check_copy_move(app, false);
       },
       {{{"renamed.txt", "local"}, {"made", "/"}}, "", Tree{{"in.txt", "sent"}, {"renamed.txt", "local"}}},
       {{{"renamed.txt", "served"}, {"made", "/"}}, "", Tree{{"in.txt", "sent"}, {"renamed.txt", "served"}}},
       {archive_holds, "", Tree{{"in.txt", "sent"}, {"item.txt", "packed"}}}},
      {"copy in from the other pane",
       [](App& app) {
         // The copy goes from the active pane to the other one, so the left pane is made active
         // for this call and the right one restored for the steps that follow.
         app.active_side = Side::Left;
         TabState& from = active_tab_mut(pane(app, Side::Left));
         clear_selection(from);
         select_paths(from, {from.path + "/in.txt"});
         check_copy_move(app, false);
         app.active_side = Side::Right;
       },
       {{{"renamed.txt", "local"}, {"made", "/"}, {"in.txt", "sent"}}, ""},
       {{{"renamed.txt", "served"}, {"made", "/"}, {"in.txt", "sent"}}, ""},
       {archive_holds, "Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive."}},
      {"delete",
       [](App& app) {
         select_all(shown(app));
         // True asks for a permanent delete, so the local case does not go through the Recycle Bin
         // either.
         delete_action(app, true);
         confirm(app);
       },
       {{}, ""},
       {{}, ""},
       {archive_holds, READ_ONLY}},
  };

  for (const KindIndex kind : {Local, Remote, Archive}) {
    const char* kind_name = std::array{"local", "remote", "archive"}[kind];
    pane(app, Side::Left).tabs = {new_tab_state(peer)};
    pane(app, Side::Left).active = 0;
    // Rebuilt for each kind, because the copy-out step leaves a file behind. Without this,
    // renamed.txt from the local round would still be there when the archive round expects only
    // in.txt and item.txt.
    fs::remove_all(peer);
    f.dir.mkdir("peer");
    f.dir.write("peer/in.txt", "sent");
    Pane& right = pane(app, Side::Right);
    right.active = 0;
    if (kind == Remote) {
      Result<TabState> served = server_tab(ftp, app);
      ASSERT_TRUE(served) << served.error();
      right.tabs = {*std::move(served)};
    } else {
      // The archive round starts in the folder that holds pack.zip, so that the archive can be
      // entered below by opening its row.
      right.tabs = {new_tab_state(kind == Local ? local : f.dir.str())};
    }
    app.active_side = Side::Right;
    await_shown_rows(app);
    if (kind == Archive) {
      cursor_on(app, "pack.zip");
      open_cursor_entry(app, Side::Right);
      ASSERT_TRUE(std::get_if<ArchiveView>(&shown(app).location));
      await_shown_rows(app);
    }
    // Reads the disk or the server's root directly instead of the tab. For the archive the zip's
    // bytes are compared, and a changed zip yields a tree that no expected outcome contains.
    const auto holds = [&]() -> Tree {
      if (kind == Local) return file_tree(local);
      if (kind == Remote) return file_tree(ftp.root());
      return read_file(zip) == zip_bytes ? archive_holds : Tree{{"pack.zip", "changed"}};
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(kind_name) + ": " + step.what);
      // Cleared before each step so that a message found afterwards belongs to this step.
      app.dialog.reset();
      app.status.reset();
      step.act(app);
      settle(app);
      const Outcome& expected = step.expected(kind);
      EXPECT_EQ(message_text(app), expected.told);
      EXPECT_EQ(holds(), expected.holds);
      // The tab lists what its location holds at its top.
      std::vector<std::string> expected_rows;
      // Nested paths contain a slash and are skipped; a folder such as made has its slash in the
      // value, not in the key, and stays. The map already yields names in sorted order.
      for (const auto& [name, content] : expected.holds)
        if (name.find('/') == std::string::npos) expected_rows.push_back(name);
      std::vector<std::string> listed = names(shown(app));
      // The tab's own order need not be alphabetical, so it is sorted to match the map's.
      std::ranges::sort(listed);
      EXPECT_EQ(listed, expected_rows);
      if (expected.peer) {
        EXPECT_EQ(file_tree(peer), *expected.peer);
      }
      if (step.what == std::string_view(COPY_OUT)) {
        // The same file, opened: its own copy for a local folder, a private one otherwise.
        launched.clear();
        cursor_on(app, names(shown(app)).back());
        open_cursor_entry(app, Side::Right);
        // Opening may first have to fetch or extract the file, so the tasks must end before the
        // launched content is compared.
        settle(app);
        // The map's last key is the file copied out: renamed.txt and item.txt both sort after
        // in.txt. The expected content is thus "local", "served" or "packed".
        EXPECT_EQ(launched, expected.peer->rbegin()->second);
      }
    }
  }
}

// What each kind refuses, with the words the user reads; a local folder refuses none of them.
TEST(LocationTable, RefusalsAreTheLocationsOwn) {
  AppFixture f;
  ScopedLang english{1};
  AppConfig config = f.config();
  config.hide_about_on_startup = true;
  f.dir.write("pack/item.txt", "packed");
  const std::string zip = f.dir.str() + "/pack.zip";
  const ProcessResult zipped = run_process({"/usr/bin/zip", "-q", zip, "item.txt"}, {}, f.dir.str() + "/pack");
  ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::ofstream(ftp.root() + "/item.txt") << "served";
  App app = f.make(config);
  std::ofstream(active_tab(pane(app, Side::Left)).path + "/moved.txt") << "moved";
  // The file was written behind the tab's back, so a new listing is asked for; the move case needs
  // its row to select it.
  active_tab_mut(pane(app, Side::Left)).listing_asked = true;

  struct Case {
    const char* what;
    std::function<void(App&)> act;
    std::array<std::string, 3> told;  // by KindIndex
  };
  const std::string batch = "Batch rename works on local folders only.";
  const std::string compare = "Compare and sync works on local folders only.";
  const std::string move =
      "Move not supported between local and remote/archive. Use Copy (F5) then delete the source separately.";
  const Case cases[] = {
      {"Shift+F4", [](App& app) { new_file_action(app, true); }, {OPENED, "Shift+F4: local folder only.", READ_ONLY}},
      {"new file", [](App& app) { new_file_action(app, false); },
       {OPENED, "A server tab cannot create an empty file.", READ_ONLY}},
      {"Ctrl+C", [](App& app) { clipboard_take(app, Side::Right, false); }, {"Copied to clipboard", CLIPBOARD_TAKE, CLIPBOARD_TAKE}},
      {"Ctrl+V", [](App& app) {
         // Filled by hand because the loop empties the clipboard before each case, and copying to
         // it is refused in two of the three kinds. The test creates no file named x.
         app.clipboard = Clipboard{{active_tab(pane(app, Side::Left)).path + "/x"}, false};
         paste_clipboard(app);
       },
       {"", CLIPBOARD_PASTE, CLIPBOARD_PASTE}},
      {"batch rename", [](App& app) { open_batch_rename(app); }, {OPENED, batch, READ_ONLY}},
      {"compare", [](App& app) { open_compare(app); }, {"", compare, compare}},
      {"F6 out to the other pane", [](App& app) { check_copy_move(app, true); }, {"", move, move}},
      {"F6 in from the other pane",
       [](App& app) {
         app.active_side = Side::Left;
         TabState& from = active_tab_mut(pane(app, Side::Left));
         select_paths(from, {from.path + "/moved.txt"});
         check_copy_move(app, true);
         // Leaves the left pane without a selection for the cases and kinds that follow.
         clear_selection(from);
         app.active_side = Side::Right;
       },
       {"", move, "Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive."}},
      {"compress", [](App& app) { compress_selection(app); },
       {OPENED, "Compression works on local folders only.", "Compression works on local folders only."}},
  };
  for (const KindIndex kind : {Local, Remote, Archive}) {
    Pane& right = pane(app, Side::Right);
    right.active = 0;
    if (kind == Remote) {
      Result<TabState> served = server_tab(ftp, app);
      ASSERT_TRUE(served) << served.error();
      right.tabs = {*std::move(served)};
    } else {
      right.tabs = {new_tab_state(f.dir.str() + "/pack")};
    }
    app.active_side = Side::Right;
    await_shown_rows(app);
    if (kind == Archive) {
      ASSERT_TRUE(browse_archive(app, Side::Right, zip));
      await_shown_rows(app);
    }
    // All three kinds hold an item.txt, so every action has the same item to work on.
    cursor_on(app, "item.txt");
    const std::string listed_path = shown(app).path;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(std::array{"local", "remote", "archive"}[kind]) + ": " + c.what);
      app.dialog.reset();
      app.status.reset();
      app.clipboard.reset();
      // The answer is read straight after the action, without settling: this table checks what the
      // user is told at once, not how a started operation ends.
      c.act(app);
      EXPECT_EQ(told(app), c.told[kind]);
    }
    // Delete asks for the Recycle Bin only where there is one.
    app.dialog.reset();
    // The Recycle Bin is asked for in each kind. The server's dialog must come back as permanent
    // all the same, the local one must not, and neither is confirmed, so item.txt is not deleted
    // here.
    delete_action(app, false);
    if (kind == Archive) {
      EXPECT_EQ(told(app), READ_ONLY);
    } else {
      ASSERT_TRUE(app.dialog);
      const auto* confirm = std::get_if<Dialog::DeleteConfirm>(&app.dialog->value);
      ASSERT_TRUE(confirm);
      EXPECT_EQ(confirm->permanent, kind == Remote);
    }
    // None of the actions, refused or not, may have taken the tab to another folder.
    EXPECT_EQ(shown(app).path, listed_path);
  }
}

}  // namespace bl
