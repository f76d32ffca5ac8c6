// Opening the tools on the App and carrying out what the search window asked for.
#include <gtest/gtest.h>

#include "app/actions_fixture.h"

namespace bl {
namespace {

struct ToolSteps : ActionsFixture {
  ToolSteps() { UI_LANG = 1; }
};

TEST_F(ToolSteps, BatchRenameOpensOnTheSelectionAndRefusesArchives) {
  dir.write("left/a.txt", "");
  dir.write("left/notes.", "");
  dir.write("left/other", "");
  // "other" is left out of the selection, so a plan of two entries shows that the dialog takes the
  // selected names and not the whole folder.
  select_left({"a.txt", "notes."});
  open_batch_rename(app);
  ASSERT_TRUE(app.dialog);
  const BatchRenameForm& form = std::get<Dialog::BatchRename>(app.dialog->value).form;
  ASSERT_EQ(form.plan.size(), 2u);
  EXPECT_EQ(form.plan[0].new_name, "a.txt");
  EXPECT_EQ(form.plan[1].new_name, "notes");

  // The first dialog is put away so that what is read next can only come from the refused call.
  app.dialog.reset();
  tab(Side::Left).archive = ArchiveView{"/z.zip", "/ARCHIVE/1", {}};
  open_batch_rename(app);
  EXPECT_EQ(message_title(), "Action not allowed");
  EXPECT_EQ(message_text(), "Read-only browsing inside an archive: create/rename/delete is not supported.");
}

TEST_F(ToolSteps, BatchRenameWithNothingToRenameOpensNothing) {
  relist(Side::Left);
  open_batch_rename(app);
  EXPECT_FALSE(app.dialog);
}

TEST_F(ToolSteps, SearchOpensOnTheActiveFolderAndReplacesAnEarlierWindow) {
  app.active_side = Side::Right;
  open_search(app);
  ASSERT_TRUE(app.search);
  EXPECT_EQ(app.search->folder_text, right);
  // A mark on the first window's state: finding the mask empty after the second open shows that
  // the state was made anew, not shown again.
  app.search->mask_text = "*.txt";
  open_search(app);
  EXPECT_EQ(app.search->mask_text, "");
}

}  // namespace
}  // namespace bl
