// The editor opened from the panes: F4, its keys, the dirty-editor guard and archive entries.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/features/editor.h"
#include "await_disk_tasks.h"
#include "app/copy_paste.h"
#include "app/pane_keys.h"
#include "config/config.h"
#include "fake_host.h"
#include "pane/pane_actions.h"
#include "shown_rows.h"
// The harness header is read with its Rect token renamed, so a Rect it names cannot clash with one
// from the headers above. The #undef ends the renaming before the later includes, which need the
// plain name.
#define Rect HarnessRect
#include "support/imgui_harness.h"
#undef Rect
#include "app/file_ops.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {
namespace {

// Members are destroyed in reverse order, so the app goes before the host it points to, the
// temporary folder it works in and the ImGui context. Keep app declared after those three.
struct EditorRig {
  ImguiHarness ui;
  TempDir dir;
  FakeHost host;
  App app;
  std::string left;

  EditorRig() {
    // The tests compare English texts such as "Cannot save", so the language is set before
    // anything is shown.
    UI_LANG = 1;
    left = dir.mkdir("left").string();
    // CRLF on purpose: the tests use it to see that line ends survive a load and a save.
    dir.write("left/a.txt", "alpha\r\n");
    dir.write("left/b.txt", "beta");
    dir.mkdir("left/sub");
    // The app's own folders lie inside the temporary one, so what it writes there stays apart from
    // the user's files and a test can look for it, as the archive tests do under cache/.
    app.context.store.folders.home = dir.mkdir("home").string();
    app.context.store.folders.config = dir.mkdir("config").string();
    app.context.store.folders.cache = dir.mkdir("cache").string();
    fit_session_slots(app.config);
    app.context.host = &host;
    app.panes = {new_pane(left), new_pane(dir.mkdir("right").string())};
    // A cursor can only be put on a row that is listed, so the rig is not ready before both panes
    // have their rows.
    await_shown_rows(app);
  }
  TabState& tab() { return active_tab_mut(pane(app, Side::Left)); }
  // Frames until every entry copy has arrived or ended and the editor's disk work is done.
  void settle() { await_disk_tasks(app); }
  // Takes a name directly in the left folder and makes it the full path by which rows are found.
  void cursor_on(const std::string& name) { focus_entry(tab(), left + "/" + name); }
  void press(int key, Mods mods = {}) {
    keys(key, mods);
    settle();
  }
  // The key's frames only: what the disk's worker does is not waited for.
  void keys(int key, Mods mods = {}) {
    // GetIO() answers for the current context, so the harness's own must be current before its
    // keys are set.
    ImGui::SetCurrentContext(ui.context());
    ImGuiIO& io = ImGui::GetIO();
    // The modifiers go down and up together with the key, so none stays held for the next key of
    // the test.
    const auto set = [&](bool down) {
      io.KeysDown[key] = down;
      io.KeyCtrl = down && mods.ctrl;
      io.KeyShift = down && mods.shift;
    };
    set(true);
    // One frame sees the key go down and the next sees it up. Without the second frame the key
    // would count as held, and the same key sent again, as with the two Ctrl+S below, would not be
    // a new press.
    ui.frame([&] { handle_pane_action(app); });
    set(false);
    ui.frame([&] { handle_pane_action(app); });
    EXPECT_TRUE(shown_rows_in(app));
  }
};

TEST(EditorActions, F4OpensSavesAndClosesThroughTheKeys) {
  EditorRig rig;
  rig.cursor_on("sub");
  rig.press(GLFW_KEY_F4);
  EXPECT_FALSE(rig.app.features.editor->state) << "a local folder is not edited";
  rig.cursor_on("a.txt");
  rig.press(GLFW_KEY_F4);
  ASSERT_TRUE(rig.app.features.editor->state);
  // The file holds "alpha\r\n" while the buffer holds bare \n. The save further down turns
  // "changed\n" into "changed\r\n", so the line-end style read at opening has to be remembered.
  EXPECT_EQ(rig.app.features.editor->state->buffer, "alpha\n");
  EXPECT_EQ(rig.app.features.editor->state->title, "a.txt");

  // This rig runs the key handling but draws no editor window, so the test sets both the text and
  // the dirty mark that typing would give.
  rig.app.features.editor->state->buffer = "changed\n";
  rig.app.features.editor->state->dirty = true;
  // Ctrl+Shift+S also has Ctrl and S down: the Shift variant must be told apart, or this key would
  // save in place.
  rig.press(GLFW_KEY_S, {.ctrl = true, .shift = true});
  ASSERT_TRUE(rig.app.dialog) << "Save as asks for a name";
  EXPECT_EQ(read_file(rig.left + "/a.txt"), "alpha\r\n") << "and does not save in place";
  rig.app.dialog.reset();
  rig.press(GLFW_KEY_S, {.ctrl = true});
  EXPECT_EQ(read_file(rig.left + "/a.txt"), "changed\r\n");
  EXPECT_FALSE(rig.app.features.editor->state->dirty);

  // Escape undoes one layer at a time: the first closes the find bar and keeps the editor, the
  // second closes the editor, which is clean since the save and so needs no question.
  rig.app.features.editor->state->find_shown = true;
  rig.press(GLFW_KEY_ESCAPE);
  ASSERT_TRUE(rig.app.features.editor->state);
  EXPECT_FALSE(rig.app.features.editor->state->find_shown);
  rig.press(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(rig.app.features.editor->state);
}

// F4 reads the file and Save writes it on the disk's worker: while the disk stalls the frames
// go on, the window says it is loading or saving, and a second Save waits for the first, then
// writes what the text holds by then.
TEST(EditorActions, F4AndSaveWaitOnTheDiskWhileTheFramesGoOn) {
  EditorRig rig;
  rig.cursor_on("a.txt");
  {
    // The disk's work stays held while this object lives. The block's end lets it go, which must
    // come before settle(), since that waits for the work to finish.
    HeldDiskWork held(rig.app);
    // keys() and not press(): press() would wait for work that is being held.
    rig.keys(GLFW_KEY_F4);
    // Several steps run so that an answer arriving too early, or a second task started by a later
    // frame, would show in the checks below.
    for (int frame = 0; frame < 3; ++frame) disk_tasks_step(rig.app);
    ASSERT_TRUE(rig.app.features.editor->state);
    EXPECT_EQ(rig.app.features.editor->state->content, EditorContent::Loading);
    EXPECT_EQ(rig.app.features.editor->state->title, "a.txt");
    EXPECT_EQ(held.started(), 1);
  }
  rig.settle();
  ASSERT_EQ(rig.app.features.editor->state->content, EditorContent::Loaded);
  EXPECT_EQ(rig.app.features.editor->state->buffer, "alpha\n");

  // The reference lasts only as long as this state stays in place. Saving changes the state
  // without replacing it, while closing the editor would leave the reference dangling.
  EditorState& editor = *rig.app.features.editor->state;
  editor.buffer = "changed\n";
  editor.dirty = true;
  {
    HeldDiskWork held(rig.app);
    rig.keys(GLFW_KEY_S, {.ctrl = true});
    rig.keys(GLFW_KEY_S, {.ctrl = true});
    for (int frame = 0; frame < 3; ++frame) disk_tasks_step(rig.app);
    EXPECT_EQ(held.started(), 1) << "one save at a time";
    EXPECT_EQ(editor.status_note, "saving\u2026");
    EXPECT_EQ(read_file(rig.left + "/a.txt"), "alpha\r\n");
    EXPECT_TRUE(editor.dirty);
    editor.buffer = "changed again\n";  // typed while the save is on its way
  }
  rig.settle();
  // The first Save took "changed\n" and the second ran after it. The file would end as
  // "changed\r\n" if the second were dropped, or if it had kept the text as it was when the key
  // was pressed.
  EXPECT_EQ(read_file(rig.left + "/a.txt"), "changed again\r\n") << "the second Save was lost";
  EXPECT_FALSE(editor.status_note);
  EXPECT_FALSE(editor.dirty);
  EXPECT_FALSE(editor.disk_conflict) << "the file written is the new reference";
  // One more save after two finished ones: neither the waiting Save nor the app's own write to the
  // file may hold this one back.
  editor.buffer = "typed after\n";
  editor.dirty = true;
  rig.press(GLFW_KEY_S, {.ctrl = true});
  EXPECT_EQ(read_file(rig.left + "/a.txt"), "typed after\r\n");
  EXPECT_FALSE(editor.dirty);
  EXPECT_TRUE(join_awaited_threads(std::chrono::seconds(10)));
}

// "Save as" writes and "Remove attribute" clears the write protection on the disk's worker:
// while the disk stalls the frames go on, nothing is written yet and a Save waits; a Save as
// that fails keeps the editor on its file with the reason shown.
TEST(EditorActions, SaveAsAndRemoveAttributeWaitOnTheDisk) {
  EditorRig rig;
  const std::string locked = rig.left + "/b.txt";
  // Mode 0444 leaves no write bit for anyone, which is what makes the editor open the file
  // read-only.
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  edit_item(rig.app, Side::Left, locked);
  rig.settle();
  ASSERT_TRUE(rig.app.features.editor->state);
  EditorState& editor = *rig.app.features.editor->state;
  ASSERT_TRUE(editor.read_only);
  {
    HeldDiskWork held(rig.app);
    // The request is applied directly because this rig draws no window to click in.
    apply_editor_requests(rig.app, EditorRequests{.remove_read_only = true});
    for (int frame = 0; frame < 3; ++frame) disk_tasks_step(rig.app);
    EXPECT_EQ(held.started(), 1);
    EXPECT_TRUE(editor.read_only);
    // The permission bits are read instead of trying a write, since root can write to a 0444 file
    // and the trial would then prove nothing.
    EXPECT_EQ(std::filesystem::status(locked).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
  }
  rig.settle();
  EXPECT_FALSE(editor.read_only);
  EXPECT_FALSE(editor.read_only_reason);

  // The dirty mark is not set here: Save as writes what the buffer holds whether or not it is
  // marked as changed.
  editor.buffer = "saved as";
  const std::string target = rig.left + "/c.txt";
  save_editor_as_dialog(rig.app);
  {
    HeldDiskWork held(rig.app);
    apply_file_op(rig.app, FileOpRequest{FileOpRequest::SaveAs{target}});
    rig.keys(GLFW_KEY_S, {.ctrl = true});
    for (int frame = 0; frame < 3; ++frame) disk_tasks_step(rig.app);
    EXPECT_EQ(held.started(), 1) << "the Save waits for the Save as";
    EXPECT_FALSE(std::filesystem::exists(target));
    // The editor moves to the new file only once the write has succeeded. Moving at the request
    // would leave it on a file that may never come to exist, as in the failing case below.
    EXPECT_EQ(editor.path, locked);
    EXPECT_EQ(editor.status_note, "saving\u2026");
  }
  rig.settle();
  EXPECT_EQ(read_file(target), "saved as");
  EXPECT_EQ(editor.path, target);
  EXPECT_EQ(editor.title, "c.txt");
  // The Ctrl+S that waited must not land on the old file. b.txt is writable by now, so a Save that
  // had kept the old path would have put "saved as" in it.
  EXPECT_EQ(read_file(locked), "beta");

  save_editor_as_dialog(rig.app);
  // The parent folder does not exist and Save as does not make it, so the write fails on the
  // worker.
  apply_file_op(rig.app, FileOpRequest{FileOpRequest::SaveAs{rig.left + "/no/such/folder.txt"}});
  rig.settle();
  EXPECT_EQ(editor.path, target) << "a failed Save as leaves the editor on its file";
  // A Save waits while another is under way, so a mark left set after a failure would hold back
  // the later ones.
  EXPECT_FALSE(editor.saving);
  ASSERT_TRUE(rig.app.dialog);
  // Having a dialog is not enough, since the Save as dialog was opened too: the one shown must be
  // a message.
  const auto* message = std::get_if<Dialog::Message>(&rig.app.dialog->value);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title, "Cannot save");
  EXPECT_TRUE(join_awaited_threads(std::chrono::seconds(10)));
}

// A file gone before its worker reads it, a folder reached through a link, and a file opened
// while another is loading: the last one wins, a folder opens nothing, a failure says why.
TEST(EditorActions, AnOpeningOnItsWayEndsAsTheDiskSays) {
  EditorRig rig;
  // The link is made after the rig's first listing, so the folder has to be listed again before
  // the cursor can go to it.
  std::filesystem::create_directory_symlink(rig.left + "/sub", rig.left + "/to_sub");
  list_again(rig.tab());
  await_shown_rows(rig.app);
  rig.cursor_on("to_sub");
  rig.press(GLFW_KEY_F4);
  EXPECT_FALSE(rig.app.features.editor->state) << "a link to a folder is a folder";
  EXPECT_FALSE(rig.app.dialog);

  {
    // Both openings are asked for while the disk is held, so the order of asking decides which one
    // is shown and not the order in which the reads end.
    HeldDiskWork held(rig.app);
    edit_item(rig.app, Side::Left, rig.left + "/gone.txt");
    edit_item(rig.app, Side::Left, rig.left + "/b.txt");
  }
  rig.settle();
  ASSERT_TRUE(rig.app.features.editor->state);
  EXPECT_EQ(rig.app.features.editor->state->buffer, "beta") << "the later opening wins";
  EXPECT_FALSE(rig.app.dialog) << "the earlier one's failure is not shown";

  // Emptied first, so that the check below proves the failed opening left no editor behind and
  // does not find b.txt still there.
  rig.app.features.editor->state.reset();
  edit_item(rig.app, Side::Left, rig.left + "/gone.txt");
  rig.settle();
  EXPECT_FALSE(rig.app.features.editor->state);
  ASSERT_TRUE(rig.app.dialog);
  const auto* message = std::get_if<Dialog::Message>(&rig.app.dialog->value);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title, "Cannot edit");
  EXPECT_TRUE(join_awaited_threads(std::chrono::seconds(10)));
}

TEST(EditorActions, UnsavedChangesAreNeverReplacedWithoutAnAnswer) {
  EditorRig rig;
  edit_item(rig.app, Side::Left, rig.left + "/a.txt");
  rig.settle();
  ASSERT_TRUE(rig.app.features.editor->state);
  rig.app.features.editor->state->buffer = "unsaved";
  rig.app.features.editor->state->dirty = true;
  edit_item(rig.app, Side::Left, rig.left + "/b.txt");
  // There is no settle() before these checks: the guard answers within the call, keeps the text
  // and raises the prompt.
  EXPECT_EQ(rig.app.features.editor->state->buffer, "unsaved");
  EXPECT_TRUE(rig.app.features.editor->state->close_prompt);
  EditorRequests discard;
  discard.close_now = true;
  // Discarding closes the editor at once and b.txt is not open by then, so the test asks for it
  // again.
  apply_editor_requests(rig.app, discard);
  EXPECT_FALSE(rig.app.features.editor->state);
  edit_item(rig.app, Side::Left, rig.left + "/b.txt");
  rig.settle();
  ASSERT_TRUE(rig.app.features.editor->state);
  EXPECT_EQ(rig.app.features.editor->state->buffer, "beta");
}

// A fake archive whose every entry holds `bytes`.
auto entry_writing(std::string bytes) {
  // The bytes are captured by value because the returned function is stored in the app and runs
  // later, on a worker. It writes to the descriptor it is given and leaves the closing to the
  // caller.
  return [bytes](const std::string&, const std::string&, int fd, const CancelCheck&) -> Result<Copied> {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return Copied::Whole;
  };
}

TEST(EditorActions, ArchiveEntryOpensReadOnlyFromItsOwnCopy) {
  EditorRig rig;
  // The view lists no entries, so doc.txt has no listed size that could refuse it and the copy
  // goes ahead.
  rig.tab().location = ArchiveView{rig.dir.str() + "/bundle.zip", "/ARCHIVE/1", {}};
  rig.app.context.copy_archive_entry = entry_writing("inside\n");
  edit_item(rig.app, Side::Left, "/ARCHIVE/1/doc.txt");
  EXPECT_FALSE(rig.app.features.editor->state) << "the copy is made on a worker";
  rig.settle();
  ASSERT_TRUE(rig.app.features.editor->state);
  const EditorState& s = *rig.app.features.editor->state;
  EXPECT_TRUE(s.read_only);
  EXPECT_EQ(s.origin.kind, EditOrigin::Kind::Archive);
  EXPECT_EQ(s.subtitle, rig.dir.str() + "/bundle.zip (archive)");
  // The path is that of the private copy, while the subtitle names the archive the text came from.
  EXPECT_NE(s.path.find("/brisklane_edit."), std::string::npos);
  EXPECT_EQ(s.buffer, "inside\n");
}

// An entry the editor would refuse by its listed size is never extracted; a copy the editor
// does not show (not text) is removed.
TEST(EditorActions, ArchiveEntriesTheEditorRefusesLeaveNoCopy) {
  EditorRig rig;
  TabState& tab = rig.tab();
  // The second field is the listed size in bytes. huge.txt claims 1 << 30, or 1,073,741,824, and
  // is refused on that alone; blob.bin claims 4, passes, and is refused only once its copy has
  // been read.
  tab.location = ArchiveView{rig.dir.str() + "/bundle.zip", "/ARCHIVE/1",
                             {{"huge.txt", 1ull << 30, std::nullopt, false}, {"blob.bin", 4, std::nullopt, false}}};
  int extracted = 0;
  std::string copy;
  // The lambda writes the two locals from a worker, so they are read after settle(), or while no
  // copy has been started.
  rig.app.context.copy_archive_entry = [&](const std::string& archive, const std::string& inner, int fd,
                                           const CancelCheck& cancelled) {
    ++extracted;
    // The copy's name is not passed in, but Linux shows an open descriptor as a link to its file.
    // It has to be read here, while the descriptor is open.
    copy = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    // The length is given because the text starts with a NUL: built from the literal alone, the
    // string would be empty and not 4 bytes long.
    return entry_writing(std::string("\0\1\2\3", 4))(archive, inner, fd, cancelled);
  };
  edit_item(rig.app, Side::Left, "/ARCHIVE/1/huge.txt");
  EXPECT_EQ(extracted, 0);
  EXPECT_FALSE(shown_transfer(rig.app)) << "no copy is made";
  EXPECT_FALSE(std::filesystem::exists(rig.dir.str() + "/cache/brisklane")) << "no private folder is made";
  ASSERT_TRUE(rig.app.features.editor->state);
  EXPECT_EQ(rig.app.features.editor->state->content, EditorContent::TooLarge);
  EXPECT_EQ(rig.app.features.editor->state->title, "huge.txt");

  edit_item(rig.app, Side::Left, "/ARCHIVE/1/blob.bin");
  rig.settle();
  EXPECT_EQ(extracted, 1);
  ASSERT_TRUE(rig.app.features.editor->state);
  EXPECT_EQ(rig.app.features.editor->state->content, EditorContent::NotText);
  // Checked first because a copy that was never made would also pass the check that it is gone.
  EXPECT_FALSE(copy.empty());
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// The latest F4 wins: an earlier entry's copy that arrives after a later F4 (an entry over the
// limit, refused at once, or a local file) never replaces what that F4 opened, and goes.
TEST(EditorActions, ALaterEditWinsOverAnEarlierEntryStillOnItsWay) {
  EditorRig rig;
  rig.tab().location = ArchiveView{rig.dir.str() + "/bundle.zip", "/ARCHIVE/1",
                                   {{"small.txt", 6, std::nullopt, false}, {"huge.txt", 1ull << 30, std::nullopt, false}}};
  std::string copy;
  rig.app.context.copy_archive_entry = [&](const std::string& archive, const std::string& inner, int fd,
                                           const CancelCheck& cancelled) {
    copy = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    return entry_writing("small\n")(archive, inner, fd, cancelled);
  };
  // The first case is refused at once from its listed size, the second is read from the disk by a
  // worker. The local file is asked for from the right pane, as the left tab shows the archive.
  const struct {
    Side side;
    std::string later;
    std::string title;
    EditorContent content;
  } cases[] = {{Side::Left, "/ARCHIVE/1/huge.txt", "huge.txt", EditorContent::TooLarge},
               {Side::Right, rig.dir.write("right/c.txt", "local").string(), "c.txt", EditorContent::Loaded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.later);
    // Starts each case with no editor, so the second cannot pass on what the first one opened.
    rig.app.features.editor->state.reset();
    edit_item(rig.app, Side::Left, "/ARCHIVE/1/small.txt");
    // One task shows that the earlier copy was asked for and not yet taken in when the later
    // opening comes.
    ASSERT_EQ(rig.app.disk_tasks.pending.size(), 1u) << "the copy is on its way";
    edit_item(rig.app, c.side, c.later);
    rig.settle();
    ASSERT_TRUE(rig.app.features.editor->state);
    EXPECT_EQ(rig.app.features.editor->state->title, c.title);
    EXPECT_EQ(rig.app.features.editor->state->content, c.content);
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the earlier copy is not left behind";
  }
}

// F4 on a folder row of an archive edits nothing; its pseudo-path is never looked up on the disk.
TEST(EditorActions, F4OnAnArchiveFolderRowDoesNothing) {
  EditorRig rig;
  TabState& tab = rig.tab();
  // This test goes through the listed rows and the cursor, so the tab's path must match the view.
  // The tests that hand a path to edit_item() leave it alone.
  tab.path = "/ARCHIVE/1";
  tab.location = ArchiveView{rig.dir.str() + "/bundle.zip", "/ARCHIVE/1",
                             {{"docs", 0, std::nullopt, true}, {"docs/a.txt", 6, std::nullopt, false}}};
  list_again(tab);
  int extracted = 0;
  rig.app.context.copy_archive_entry = [&](const std::string& archive, const std::string& inner, int fd,
                                           const CancelCheck& cancelled) {
    ++extracted;
    return entry_writing("inside\n")(archive, inner, fd, cancelled);
  };
  focus_entry(tab, "/ARCHIVE/1/docs");
  edit_selection(rig.app, Side::Left);
  EXPECT_EQ(extracted, 0);
  EXPECT_FALSE(rig.app.features.editor->state);
  EXPECT_FALSE(rig.app.dialog);

  // The same tab then opens a file inside that folder and the count goes from 0 to 1, so the
  // refusal above came from the row being a folder and not from a setup that cannot extract.
  navigate_to(tab, "/ARCHIVE/1/docs");
  focus_entry(tab, "/ARCHIVE/1/docs/a.txt");
  edit_selection(rig.app, Side::Left);
  rig.settle();
  EXPECT_EQ(extracted, 1);
  EXPECT_TRUE(rig.app.features.editor->state);
}

// Keys go only to the field the user typed in, through the frame step's own order: the
// editor's keys first, then its window.
struct TypingRig : EditorRig {
  // The lambda holds this, so a rig must not be copied or moved: the copy's body would still drive
  // the first rig's app.
  ImguiHarness::Body body = [this] {
    handle_pane_action(app);
    editor_window_step(app);
  };
  explicit TypingRig(const std::string& text) {
    dir.write("left/doc.txt", text);
    edit_item(app, Side::Left, left + "/doc.txt");
    settle();
    // The text is loaded by now. ImGui settles a new window's focus from one frame to the next, so
    // the window is drawn twice before a test sends its first key.
    ui.frames(2, body);
  }
  // Needs an open editor, which is why the tests assert the state before they call it.
  const EditorState& editor() const { return *app.features.editor->state; }
};

TEST(EditorKeys, EnterInTheFindAndGoToFieldsNeverEditsTheText) {
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "line " + std::to_string(i) + "\n";
  TypingRig rig(text);
  ASSERT_TRUE(rig.app.features.editor->state);
  rig.ui.press_key(GLFW_KEY_F, {.ctrl = true}, rig.body);
  rig.ui.type_text("line 77", rig.body);
  EXPECT_EQ(rig.editor().find_query, "line 77");
  rig.ui.press_key(GLFW_KEY_ENTER, {}, rig.body);
  rig.ui.frames(2, rig.body);
  // An Enter that reached the text would have put a line break in it.
  EXPECT_EQ(rig.editor().buffer, text);
  EXPECT_FALSE(rig.editor().dirty);
  EXPECT_EQ(rig.editor().matches.size(), 1u);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, rig.body);  // again: the field still has the keyboard
  EXPECT_EQ(rig.editor().buffer, text);

  rig.ui.press_key(GLFW_KEY_G, {.ctrl = true}, rig.body);
  rig.ui.type_text("100", rig.body);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, rig.body);
  rig.ui.frames(2, rig.body);
  EXPECT_FALSE(rig.editor().goto_shown);
  EXPECT_EQ(rig.editor().area.selection.end, *line_start(text, 100));
  EXPECT_EQ(rig.editor().buffer, text);
  EXPECT_FALSE(rig.editor().dirty);
  rig.ui.type_text("x", rig.body);  // after the jump the text has the keyboard
  // The x goes in at offset 783 itself, so the offset taken from the old text still marks the
  // line's start, and 9 characters cover "xline 100".
  EXPECT_EQ(rig.editor().buffer.substr(*line_start(text, 100), 9), "xline 100");
}

TEST(EditorKeys, BarsTakeTheKeyboardWhenTheyOpenAndEscapeGivesItBack) {
  // Ctrl+F and Ctrl+H must treat the keyboard alike; each gets a fresh rig so no query or focus
  // carries over.
  for (const int key : {GLFW_KEY_F, GLFW_KEY_H}) {
    TypingRig rig("first line\n");
    ASSERT_TRUE(rig.app.features.editor->state);
    rig.ui.press_key(key, {.ctrl = true}, rig.body);
    rig.ui.type_text("fi", rig.body);
    EXPECT_EQ(rig.editor().buffer, "first line\n") << key;
    EXPECT_FALSE(rig.editor().dirty) << key;
    EXPECT_EQ(rig.editor().find_query, "fi") << key;
    rig.ui.press_key(GLFW_KEY_ESCAPE, {}, rig.body);
    EXPECT_FALSE(rig.editor().find_shown);
    rig.ui.frames(2, rig.body);
    rig.ui.type_text("z", rig.body);
    // Only the place of the z is checked, which holds whether it went in before "fi" or replaced a
    // selected match.
    EXPECT_EQ(rig.editor().buffer.str().find('z'), 0u) << "typed into the text";
    EXPECT_EQ(rig.editor().find_query, "fi");
  }
  TypingRig go("a\nb\n");
  go.ui.press_key(GLFW_KEY_G, {.ctrl = true}, go.body);
  // No Enter follows: the digit alone must reach the line field and leave the text as it was.
  go.ui.type_text("2", go.body);
  EXPECT_EQ(go.editor().goto_line_text, "2");
  EXPECT_EQ(go.editor().buffer, "a\nb\n");
}

TEST(EditorActions, SearchHitOpensAtItsLine) {
  EditorRig rig;
  rig.dir.write("left/long.txt", "1\n2\n3\n4\n5\n");
  edit_at_line(rig.app, rig.left + "/long.txt", 4);
  rig.settle();
  ASSERT_TRUE(rig.app.features.editor->state);
  EXPECT_EQ(rig.app.features.editor->state->area.selection, (TextSelection{6, 6}));
}

}  // namespace
}  // namespace bl
