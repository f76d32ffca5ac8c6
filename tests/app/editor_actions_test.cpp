// The editor opened from the panes: F4, its keys, the dirty-editor guard and archive entries.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/editor_actions.h"
#include "app/pane_keys.h"
#include "config/config.h"
#include "fake_host.h"
#include "pane/pane_actions.h"
#include "shown_rows.h"
#define Rect HarnessRect
#include "support/imgui_harness.h"
#undef Rect
#include "support/temp_dir.h"

namespace bl {
namespace {

struct EditorRig {
  ImguiHarness ui;
  TempDir dir;
  FakeHost host;
  App app;
  std::string left;
  OpenServices services;

  EditorRig() {
    UI_LANG = 1;
    left = dir.mkdir("left").string();
    dir.write("left/a.txt", "alpha\r\n");
    dir.write("left/b.txt", "beta");
    dir.mkdir("left/sub");
    app.store.folders.home = dir.mkdir("home").string();
    app.store.folders.config = dir.mkdir("config").string();
    app.store.folders.cache = dir.mkdir("cache").string();
    fit_session_slots(app.config);
    app.host = &host;
    app.panes = {new_pane(left, false), new_pane(dir.mkdir("right").string(), false)};
    await_shown_rows(app);
  }
  TabState& tab() { return active_tab_mut(pane(app, Side::Left)); }
  void cursor_on(const std::string& name) { focus_entry(tab(), left + "/" + name); }
  void press(int key, Mods mods = {}) {
    ImGui::SetCurrentContext(ui.context());
    ImGuiIO& io = ImGui::GetIO();
    const auto set = [&](bool down) {
      io.KeysDown[key] = down;
      io.KeyCtrl = down && mods.ctrl;
      io.KeyShift = down && mods.shift;
    };
    set(true);
    ui.frame([&] { handle_pane_action(app, services); });
    set(false);
    ui.frame([&] { handle_pane_action(app, services); });
    EXPECT_TRUE(shown_rows_in(app));
  }
};

TEST(EditorActions, F4OpensSavesAndClosesThroughTheKeys) {
  EditorRig rig;
  rig.cursor_on("sub");
  rig.press(GLFW_KEY_F4);
  EXPECT_FALSE(rig.app.text_editor) << "a local folder is not edited";
  rig.cursor_on("a.txt");
  rig.press(GLFW_KEY_F4);
  ASSERT_TRUE(rig.app.text_editor);
  EXPECT_EQ(rig.app.text_editor->buffer, "alpha\n");
  EXPECT_EQ(rig.app.text_editor->title, "a.txt");

  rig.app.text_editor->buffer = "changed\n";
  rig.app.text_editor->dirty = true;
  rig.press(GLFW_KEY_S, {.ctrl = true, .shift = true});
  ASSERT_TRUE(rig.app.dialog) << "Save as asks for a name";
  EXPECT_EQ(read_file(rig.left + "/a.txt"), "alpha\r\n") << "and does not save in place";
  rig.app.dialog.reset();
  rig.press(GLFW_KEY_S, {.ctrl = true});
  EXPECT_EQ(read_file(rig.left + "/a.txt"), "changed\r\n");
  EXPECT_FALSE(rig.app.text_editor->dirty);

  rig.app.text_editor->find_shown = true;
  rig.press(GLFW_KEY_ESCAPE);
  ASSERT_TRUE(rig.app.text_editor);
  EXPECT_FALSE(rig.app.text_editor->find_shown);
  rig.press(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(rig.app.text_editor);
}

TEST(EditorActions, UnsavedChangesAreNeverReplacedWithoutAnAnswer) {
  EditorRig rig;
  edit_item(rig.app, Side::Left, rig.left + "/a.txt", rig.services);
  ASSERT_TRUE(rig.app.text_editor);
  rig.app.text_editor->buffer = "unsaved";
  rig.app.text_editor->dirty = true;
  edit_item(rig.app, Side::Left, rig.left + "/b.txt", rig.services);
  EXPECT_EQ(rig.app.text_editor->buffer, "unsaved");
  EXPECT_TRUE(rig.app.text_editor->close_prompt);
  EditorRequests discard;
  discard.close_now = true;
  apply_editor_requests(rig.app, discard);
  EXPECT_FALSE(rig.app.text_editor);
  edit_item(rig.app, Side::Left, rig.left + "/b.txt", rig.services);
  ASSERT_TRUE(rig.app.text_editor);
  EXPECT_EQ(rig.app.text_editor->buffer, "beta");
}

TEST(EditorActions, ArchiveEntryOpensReadOnlyFromItsOwnCopy) {
  EditorRig rig;
  rig.tab().location = ArchiveView{rig.dir.str() + "/bundle.zip", "/ARCHIVE/1", {}};
  rig.services.extract_entry = [](const std::string&, const std::string&) -> Result<std::string> {
    return std::string("inside\n");
  };
  edit_item(rig.app, Side::Left, "/ARCHIVE/1/doc.txt", rig.services);
  ASSERT_TRUE(rig.app.text_editor);
  const EditorState& s = *rig.app.text_editor;
  EXPECT_TRUE(s.read_only);
  EXPECT_EQ(s.origin.kind, EditOrigin::Kind::Archive);
  EXPECT_EQ(s.subtitle, rig.dir.str() + "/bundle.zip (archive)");
  EXPECT_NE(s.path.find("/brisklane_edit."), std::string::npos);
  EXPECT_EQ(s.buffer, "inside\n");
}

// F4 on a folder row of an archive edits nothing; its pseudo-path is never looked up on the disk.
TEST(EditorActions, F4OnAnArchiveFolderRowDoesNothing) {
  EditorRig rig;
  TabState& tab = rig.tab();
  tab.path = "/ARCHIVE/1";
  tab.location = ArchiveView{rig.dir.str() + "/bundle.zip", "/ARCHIVE/1",
                             {{"docs", 0, std::nullopt, true}, {"docs/a.txt", 6, std::nullopt, false}}};
  reload_listing(tab, false);
  int extracted = 0;
  rig.services.extract_entry = [&](const std::string&, const std::string&) -> Result<std::string> {
    ++extracted;
    return std::string("inside\n");
  };
  focus_entry(tab, "/ARCHIVE/1/docs");
  edit_selection(rig.app, Side::Left, rig.services);
  EXPECT_EQ(extracted, 0);
  EXPECT_FALSE(rig.app.text_editor);
  EXPECT_FALSE(rig.app.dialog);

  navigate_to(tab, "/ARCHIVE/1/docs", false);
  focus_entry(tab, "/ARCHIVE/1/docs/a.txt");
  edit_selection(rig.app, Side::Left, rig.services);
  EXPECT_EQ(extracted, 1);
  EXPECT_TRUE(rig.app.text_editor);
}

TEST(EditorActions, SearchHitOpensAtItsLine) {
  EditorRig rig;
  rig.dir.write("left/long.txt", "1\n2\n3\n4\n5\n");
  edit_at_line(rig.app, rig.left + "/long.txt", 4);
  ASSERT_TRUE(rig.app.text_editor);
  EXPECT_EQ(rig.app.text_editor->area.selection, (TextSelection{6, 6}));
}

}  // namespace
}  // namespace bl
