/*
 * Drives the tab-closing and file actions directly on the fixture's App and checks what the user
 * would see: the status line, the message box or the fields of the dialog that opened. make_left
 * swaps the left tab's location for an archive or a server, so the same actions meet a place they
 * must refuse or treat differently. What an action opens stays in app.dialog, so it is reset
 * wherever a leftover could satisfy the next check.
 */
#include "actions_fixture.h"
#include "app/tab_actions.h"
#include "support/fake_remote_fs.h"
#include "support/select_rows.h"

#include <gtest/gtest.h>

namespace bl {

namespace {

struct TabActions : ActionsFixture {
  TabActions() { UI_LANG = 1; }
  void make_left(bool remote) {
    TabState& left_tab = tab(Side::Left);
    if (remote) left_tab.location = RemoteLocation{RemoteParams{}, "/REMOTE/sftp/nas_22", std::make_shared<FakeRemoteFs>()};
    else left_tab.location = ArchiveView{"/tmp/a.zip", "/ARCHIVE/1", {}};
  }
};

}  // namespace

TEST_F(TabActions, CloseTabKeepsPinnedAndLastTabs) {
  Pane& left_pane = pane(app, Side::Left);
  close_tab(app, Side::Left, 0);
  EXPECT_EQ(left_pane.tabs.size(), 1u);
  EXPECT_FALSE(app.status);
  for (int i = 0; i < 3; ++i) new_tab(left_pane);
  left_pane.tabs[3].pinned = true;
  left_pane.active = 1;
  close_tab(app, Side::Left, 0);  // the tab after the active one becomes active
  EXPECT_EQ(left_pane.tabs.size(), 3u);
  EXPECT_EQ(left_pane.active, 1u);
  // The pinned tab was index 3 of four; closing index 0 moved it to 2.
  close_tab(app, Side::Left, 2);
  EXPECT_EQ(status(), "Tab pinned: cannot close it (click its pin to unpin it).");
  left_pane.active = 2;
  left_pane.tabs[2].pinned = false;
  close_tab(app, Side::Left, 2);
  EXPECT_EQ(left_pane.active, 1u);
  // Only two tabs are left, so index 7 is out of range and must change nothing.
  close_tab(app, Side::Left, 7);
  EXPECT_EQ(left_pane.tabs.size(), 2u);
}

TEST_F(TabActions, ArchiveRefusesEveryFileAction) {
  make_left(false);
  // The unary plus turns each lambda into a plain function pointer; without it the list's elements
  // would have different types and auto could not be deduced.
  for (auto action : {+[](App& a) { new_folder_action(a); }, +[](App& a) { new_file_action(a, false); },
                      +[](App& a) { delete_action(a, false); }, +[](App& a) { rename_action(a); }}) {
    app.dialog.reset();
    action(app);
    EXPECT_EQ(message_text(), "Read-only browsing inside an archive: create/rename/delete is not supported.");
  }
}

TEST_F(TabActions, DialogsGetTheirContent) {
  dir.write("left/a.txt", "a");
  dir.write("left/b.txt", "b");
  select_left({"a.txt", "b.txt"});
  rename_action(app);
  EXPECT_EQ(message_text(), "Select a single item to rename.");
  unselect_path(tab(Side::Left), left + "/b.txt");
  rename_action(app);
  const auto& rename = std::get<Dialog::Rename>(app.dialog->value);
  EXPECT_EQ(rename.path, left + "/a.txt");
  EXPECT_EQ(rename.new_name, "a.txt");

  delete_action(app, false);
  EXPECT_FALSE(std::get<Dialog::DeleteConfirm>(app.dialog->value).permanent);
  new_file_action(app, true);
  EXPECT_TRUE(std::get<Dialog::NewFile>(app.dialog->value).open_after);
  EXPECT_EQ(std::get<Dialog::NewFile>(app.dialog->value).name, "new_file.txt");

  make_left(true);  // a server: always permanent, and no Shift+F4
  delete_action(app, false);
  EXPECT_TRUE(std::get<Dialog::DeleteConfirm>(app.dialog->value).permanent);
  // Emptied so that the check below proves the refused action opened no dialog of its own.
  app.dialog.reset();
  new_file_action(app, true);
  EXPECT_EQ(status(), "Shift+F4: local folder only.");
  EXPECT_FALSE(app.dialog);
  app.active_side = Side::Right;
  new_folder_action(app);
  EXPECT_EQ(std::get<Dialog::NewFolder>(app.dialog->value).side, Side::Right);
}

}  // namespace bl
