// The keyboard dispatcher on a real App over real folders, driven through ImGui frames: the
// modifier and order rules, used-up keys, the modes, quick-filter typing and session slots.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "app/await_disk_tasks.h"
#include "app/command_actions.h"
#include "support/await_rows.h"
#include "app/features/palette.h"
#include "app/pane_keys.h"
#include "chrome/palette.h"
#include "platform/mounts.h"
// Every Rect token inside the harness header is read as HarnessRect, and the #undef straight after
// it gives the plain name back to the headers that follow. Keep the include between the two
// directives.
#define Rect HarnessRect
#include "support/imgui_harness.h"
#undef Rect
#include "app/features/compare.h"
#include "app/features/connection.h"
#include "app/features/disk_usage.h"
#include "app/features/editor.h"
#include "app/features/preview.h"
#include "app/features/search.h"
#include "fake_host.h"
#include "shown_rows.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

// One App over a temp folder of its own. The member order matters: app keeps a pointer to host and
// paths inside dir, so both are declared before it and are destroyed after it. The launcher set in
// the constructor captures this, so a Rig must stay where it was built; it cannot be copied or
// moved and still record launches in the right list.
struct Rig {
  TempDir dir;
  FakeHost host;
  App app;
  std::string left;
  std::string right;
  std::vector<std::string> launched;

  Rig() {
    // The tests compare status texts word for word, so the language is fixed before the App
    // produces any.
    UI_LANG = 1;
    left = dir.mkdir("left").string();
    right = dir.mkdir("right").string();
    dir.write("left/a.txt", "a");
    dir.write("left/b.txt", "b");
    dir.mkdir("left/sub");
    // The App's own folders lie in the temp folder too, so a key that saves the settings writes
    // there and leaves those of the user running the tests alone.
    app.context.store.folders.home = dir.mkdir("home").string();
    app.context.store.folders.config = dir.mkdir("config").string();
    app.context.store.folders.data = dir.mkdir("data").string();
    app.context.store.folders.cache = dir.mkdir("cache").string();
    // The tests index config.sessions directly, so the list needs its slots before any key is
    // pressed.
    fit_session_slots(app.config);
    app.context.host = &host;
    app.panes = {listed_pane(left, false), listed_pane(right, false)};
    await_shown_rows(app);
    // Opening a file only records its path here; no real program starts, and the default Status is
    // returned to the caller.
    app.context.launch_default_program = [this](const std::string& path, OpenerFailed) {
      launched.push_back(path);
      return Status{};
    };
  }
  TabState& tab(Side side = Side::Left) { return active_tab_mut(pane(app, side)); }
  // Works on the left tab only, and the name must already be in its rows. Clearing the selection
  // afterwards leaves the cursor row as the one target of the next key.
  void cursor_on(const std::string& name) {
    focus_entry(tab(), left + "/" + name);
    tab().selection.clear();
  }
  // Null both when no dialog is open and when another kind is, so a single check covers the two
  // cases.
  template <class T>
  const T* dialog() const {
    return app.dialog ? std::get_if<T>(&app.dialog->value) : nullptr;
  }
  std::string status() const { return app.status ? app.status->text : std::string(); }
};

// Holds the keys and modifiers down for one frame, then releases everything for another.
// `later` runs after the dispatcher in the first frame, as a widget drawn after it would.
void press(ImguiHarness& ui, Rig& rig, std::initializer_list<int> keys, Mods mods = {},
           const std::function<void()>& later = {}) {
  // A test may build several harnesses, and GetIO answers for the current context, so the one that
  // is about to draw is chosen first.
  ImGui::SetCurrentContext(ui.context());
  ImGuiIO& io = ImGui::GetIO();
  const auto set = [&](bool down) {
    // The key state is written straight into ImGui's array, indexed by GLFW codes. Modifiers go
    // through the same lambda, so set(false) clears them with the keys and nothing stays held for
    // the next press.
    for (int key : keys) io.KeysDown[key] = down;
    io.KeyCtrl = down && mods.ctrl;
    io.KeyShift = down && mods.shift;
    io.KeyAlt = down && mods.alt;
  };
  set(true);
  // ImGui reports a press in the frame where a key goes from up to down. This frame carries that
  // edge; the one after it, with everything up, is what lets the same key count as a new press
  // next time.
  ui.frame([&] {
    handle_pane_action(rig.app);
    if (later) later();
  });
  set(false);
  ui.frame([&] { handle_pane_action(rig.app); });
  // The program's next frames bring in what the keys had listed.
  EXPECT_TRUE(shown_rows_in(rig.app));
}

// The dispatcher runs in the frames that deliver the characters, since that is where it takes them
// for the quick filter. The wait afterwards lets any listing the text started come in before the
// test looks at rows.
void type(ImguiHarness& ui, Rig& rig, std::string_view text) {
  ui.type_text(text, [&] { handle_pane_action(rig.app); });
  EXPECT_TRUE(shown_rows_in(rig.app));
}

// Looks through the whole listing, so a row the quick filter hides still counts as listed.
bool lists(const TabState& tab, const std::string& name) {
  return std::ranges::any_of(tab.entries, [&](const PaneEntry& e) { return e.name == name; });
}

constexpr Mods CTRL{.ctrl = true};
constexpr Mods SHIFT{.shift = true};
constexpr Mods ALT{.alt = true};
constexpr Mods CTRL_SHIFT{.ctrl = true, .shift = true};

}  // namespace

// Shift and Alt are ignored where a shortcut does not name them, Ctrl never; so every
// combination is tested before the plain key.
TEST(PaneKeys, ModifierAndOrderTable) {
  // One row of the table: setup runs on a fresh Rig, then key and mods are pressed for one frame,
  // then check looks at the result.
  struct Case {
    const char* what;
    int key;
    Mods mods;
    std::function<void(Rig&)> setup;
    std::function<void(Rig&)> check;
  };
  const auto nothing = [](Rig&) {};
  const Case cases[] = {
      {"Shift+Tab switches sides like Tab", GLFW_KEY_TAB, SHIFT, nothing,
       [](Rig& r) { EXPECT_EQ(r.app.active_side, Side::Right); }},
      {"Ctrl+Shift+Tab: previous tab, from the first to the last", GLFW_KEY_TAB, CTRL_SHIFT,
       [](Rig& r) { new_tab(pane(r.app, Side::Left)), new_tab(pane(r.app, Side::Left)), pane(r.app, Side::Left).active = 0; },
       [](Rig& r) {
         // Three tabs with the first active: one step back wraps from 0 to 2. The side must still
         // be Left, which shows that the same press did not also run plain Tab.
         EXPECT_EQ(pane(r.app, Side::Left).active, 2u);
         EXPECT_EQ(r.app.active_side, Side::Left);
       }},
      {"Ctrl+Tab: next tab, from the last to the first", GLFW_KEY_TAB, CTRL,
       [](Rig& r) { new_tab(pane(r.app, Side::Left)); },
       [](Rig& r) { EXPECT_EQ(pane(r.app, Side::Left).active, 0u); }},
      {"Ctrl+Shift+T is Ctrl+T", GLFW_KEY_T, CTRL_SHIFT, nothing,
       [](Rig& r) { EXPECT_EQ(pane(r.app, Side::Left).tabs.size(), 2u); }},
      {"Shift+F4 creates and edits", GLFW_KEY_F4, SHIFT, nothing,
       [](Rig& r) {
         // ASSERT leaves only this lambda when it fails, which is enough to keep the next line
         // from reading through a null pointer. open_after is what tells this dialog from that of
         // a plain new file.
         ASSERT_TRUE(r.dialog<Dialog::NewFile>());
         EXPECT_TRUE(r.dialog<Dialog::NewFile>()->open_after);
       }},
      {"Alt+F4 is taken by F4 (the editor's, nothing yet)", GLFW_KEY_F4, ALT, nothing,
       [](Rig& r) { EXPECT_FALSE(r.app.dialog); }},
      {"Alt+F7 (search) is not F7", GLFW_KEY_F7, ALT, nothing, [](Rig& r) { EXPECT_FALSE(r.app.dialog); }},
      {"Shift+F7 is F7", GLFW_KEY_F7, SHIFT, nothing, [](Rig& r) { EXPECT_TRUE(r.dialog<Dialog::NewFolder>()); }},
      {"Shift+Delete deletes for good", GLFW_KEY_DELETE, SHIFT, [](Rig& r) { r.cursor_on("a.txt"); },
       [](Rig& r) {
         // Both ways of deleting open the same kind of dialog, so its permanent flag is the only
         // thing here that tells them apart.
         ASSERT_TRUE(r.dialog<Dialog::DeleteConfirm>());
         EXPECT_TRUE(r.dialog<Dialog::DeleteConfirm>()->permanent);
       }},
      {"Delete goes to the Recycle Bin", GLFW_KEY_DELETE, {}, [](Rig& r) { r.cursor_on("a.txt"); },
       [](Rig& r) {
         ASSERT_TRUE(r.dialog<Dialog::DeleteConfirm>());
         EXPECT_FALSE(r.dialog<Dialog::DeleteConfirm>()->permanent);
       }},
      {"Shift+F8 is F8, to the Recycle Bin", GLFW_KEY_F8, SHIFT, [](Rig& r) { r.cursor_on("a.txt"); },
       [](Rig& r) {
         ASSERT_TRUE(r.dialog<Dialog::DeleteConfirm>());
         EXPECT_FALSE(r.dialog<Dialog::DeleteConfirm>()->permanent);
       }},
      {"Ctrl+F5 is not F5", GLFW_KEY_F5, CTRL, [](Rig& r) { r.cursor_on("a.txt"); },
       [](Rig& r) { EXPECT_TRUE(r.app.ops.queue.empty()); }},
      {"F5 copies to the other pane", GLFW_KEY_F5, {}, [](Rig& r) { r.cursor_on("a.txt"); },
       [](Rig& r) {
         // A worker checks the copy and queues it, so the queue may still be empty right after the
         // press.
         await_disk_tasks(r.app);
         EXPECT_EQ(r.app.ops.queue.size(), 1u);
       }},
      {"Alt+Left goes back, not up", GLFW_KEY_LEFT, ALT,
       [](Rig& r) { navigate_to(r.tab(), r.left + "/sub"); },
       [](Rig& r) {
         // Going up from left/sub would end in the same folder as going back. The entry in the
         // forward history is what proves that the key went back.
         EXPECT_EQ(r.tab().path, r.left);
         EXPECT_EQ(r.tab().forward.size(), 1u);
       }},
      {"Ctrl+Left does nothing", GLFW_KEY_LEFT, CTRL, nothing, [](Rig& r) { EXPECT_EQ(r.tab().path, r.left); }},
      {"Left goes up", GLFW_KEY_LEFT, {}, nothing,
       [](Rig& r) { EXPECT_EQ(r.tab().path, fs::path(r.left).parent_path().string()); }},
      {"Ctrl+Shift+Z is Ctrl+Z", GLFW_KEY_Z, CTRL_SHIFT, nothing,
       [](Rig& r) { EXPECT_EQ(r.status(), "Nothing to undo."); }},
      {"Ctrl+Shift+S opens the compare of both folders", GLFW_KEY_S, CTRL_SHIFT, nothing,
       [](Rig& r) {
         // The compare opens as a window with its own state and not as a dialog, so both are
         // checked, and the right root must be the other pane's folder.
         EXPECT_FALSE(r.app.dialog);
         ASSERT_TRUE(r.app.features.compare->state);
         EXPECT_EQ(r.app.features.compare->state->right_root, r.right);
       }},
      {"Ctrl+S does nothing", GLFW_KEY_S, CTRL, nothing, [](Rig& r) { EXPECT_FALSE(r.app.features.compare->state); }},
      {"Ctrl+Shift+D analyses the disk holding the folder", GLFW_KEY_D, CTRL_SHIFT, nothing,
       [](Rig& r) {
         ASSERT_TRUE(r.app.features.disk_usage->state);
         r.app.features.disk_usage->state->cancel->store(true);  // the whole disk is not needed here
         // The expected root is worked out from the mount table of the machine running the test,
         // because the disk that holds the temp folder differs from one machine to the next.
         EXPECT_EQ(r.app.features.disk_usage->state->root, disk_usage_root(r.left, read_mount_table()));
       }},
      {"F1 shows the shortcuts", GLFW_KEY_F1, {}, nothing,
       [](Rig& r) { EXPECT_TRUE(r.dialog<Dialog::KeyboardShortcuts>()); }},
      {"F9 flips the sidebar", GLFW_KEY_F9, {}, nothing, [](Rig& r) { EXPECT_FALSE(r.app.panels.show_sidebar); }},
      {"F10 flips the queue", GLFW_KEY_F10, {}, nothing, [](Rig& r) { EXPECT_TRUE(r.app.panels.show_queue); }},
      {"Ctrl+L focuses the side's path bar", GLFW_KEY_L, CTRL, nothing,
       [](Rig& r) { EXPECT_EQ(r.app.path_bar_focus, Side::Left); }},
      {"Ctrl+F shows the filter bar and keeps the text", GLFW_KEY_F, CTRL, [](Rig& r) { r.tab().filter = "b"; },
       [](Rig& r) {
         EXPECT_TRUE(r.tab().filter_active);
         EXPECT_EQ(r.tab().filter, "b");
       }},
      {"Ctrl+W on a pinned tab says so", GLFW_KEY_W, CTRL,
       [](Rig& r) { new_tab(pane(r.app, Side::Left)), r.tab().pinned = true; },
       [](Rig& r) {
         // new_tab makes the new tab the active one, so that is the tab pinned and the one Ctrl+W
         // is aimed at. Both tabs must survive.
         EXPECT_EQ(pane(r.app, Side::Left).tabs.size(), 2u);
         EXPECT_EQ(r.status(), "Tab pinned: cannot close it (click its pin to unpin it).");
       }},
      {"Enter opens the cursor's file", GLFW_KEY_ENTER, {}, [](Rig& r) { r.cursor_on("b.txt"); },
       [](Rig& r) { EXPECT_EQ(r.launched, (std::vector<std::string>{r.left + "/b.txt"})); }},
      {"Right does not open a file", GLFW_KEY_RIGHT, {}, [](Rig& r) { r.cursor_on("b.txt"); },
       [](Rig& r) { EXPECT_TRUE(r.launched.empty()); }},
      {"Right enters a folder", GLFW_KEY_RIGHT, {}, [](Rig& r) { r.cursor_on("sub"); },
       [](Rig& r) { EXPECT_EQ(r.tab().path, r.left + "/sub"); }},
      {"F2 on one file opens the rename dialog", GLFW_KEY_F2, {}, [](Rig& r) { r.cursor_on("a.txt"); },
       [](Rig& r) {
         // The dialog has to start from the current name, so that confirming it untouched would
         // change nothing.
         ASSERT_TRUE(r.dialog<Dialog::Rename>());
         EXPECT_EQ(r.dialog<Dialog::Rename>()->new_name, "a.txt");
       }},
  };
  // One harness serves the whole table, which works because press ends with every key up. The Rig
  // is new for each row, so no row sees the folders, tabs or dialogs of another.
  ImguiHarness ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    c.setup(rig);
    press(ui, rig, {c.key}, c.mods);
    c.check(rig);
  }
}

TEST(PaneKeys, CursorAndSelectionKeys) {
  ImguiHarness ui;
  Rig rig;
  // Two-digit numbers from f10 to f39 keep the names the same length. With the "..", sub, a.txt
  // and b.txt rows this makes 34 entries, so last is 33.
  for (int i = 0; i < 30; ++i) rig.dir.write("left/f" + std::to_string(10 + i), "x");
  list_again(rig.tab());
  await_rows(rig.tab());
  const std::size_t last = rig.tab().entries.size() - 1;
  // The steps build on each other: each key starts from the cursor the one before it left. End
  // gives 33, Page Up 18, Up 17, Home 0, Page Down 15, Down 16 and Page Down 31; the last Page
  // Down would reach 46 and is held at 33.
  struct Step {
    int key;
    std::size_t cursor;
  } steps[] = {{GLFW_KEY_END, last},        {GLFW_KEY_PAGE_UP, last - 15}, {GLFW_KEY_UP, last - 16},
               {GLFW_KEY_HOME, 0},          {GLFW_KEY_PAGE_DOWN, 15},      {GLFW_KEY_DOWN, 16},
               {GLFW_KEY_PAGE_DOWN, 31},    {GLFW_KEY_PAGE_DOWN, last}};
  for (const Step& s : steps) {
    press(ui, rig, {s.key});
    EXPECT_EQ(rig.tab().cursor, s.cursor) << s.key;
  }
  rig.cursor_on("a.txt");
  const std::size_t at = rig.tab().cursor;
  // Both keys go down in the same frame and must toggle once. If each acted, two rows would be
  // selected and the cursor would be two rows further instead of one.
  press(ui, rig, {GLFW_KEY_SPACE, GLFW_KEY_INSERT});  // Insert is only the Space key's stand-in
  EXPECT_EQ(selected_paths(rig.tab()), std::vector<std::string>{rig.left + "/a.txt"});
  EXPECT_EQ(rig.tab().cursor, at + 1);
  // Insert alone does the same as Space: the cursor had moved on by one row, so this adds a second
  // file to the selection.
  press(ui, rig, {GLFW_KEY_INSERT});
  EXPECT_EQ(rig.tab().selection.size(), 2u);
  press(ui, rig, {GLFW_KEY_A}, CTRL);
  EXPECT_EQ(rig.tab().selection.size(), rig.tab().entries.size() - 1) << "all but the \"..\" row";
  press(ui, rig, {GLFW_KEY_ESCAPE});
  EXPECT_TRUE(rig.tab().selection.empty());
}

// The rows that name the side act on the side active when the frame began, even after Tab;
// the other actions read the active side when they run.
TEST(PaneKeys, SeveralKeysInOneFrameAndTheSideOfTheFrameStart) {
  ImguiHarness ui;
  Rig rig;
  // The right pane needs a row below "..", or its cursor would stay at 0 whichever side Down acted
  // on.
  rig.dir.write("right/r1", "1");
  list_again(rig.tab(Side::Right));
  await_rows(rig.tab(Side::Right));
  // Tab moves the active side to Right first. Down still moves the left cursor from 0 to 1,
  // because it goes by the side at the start of the frame, while F7 reads the side when it runs
  // and opens its dialog for Right.
  press(ui, rig, {GLFW_KEY_TAB, GLFW_KEY_DOWN, GLFW_KEY_F7});
  EXPECT_EQ(rig.app.active_side, Side::Right);
  EXPECT_EQ(rig.tab(Side::Left).cursor, 1u);
  EXPECT_EQ(rig.tab(Side::Right).cursor, 0u);
  ASSERT_TRUE(rig.dialog<Dialog::NewFolder>());
  EXPECT_EQ(rig.dialog<Dialog::NewFolder>()->side, Side::Right);
}

TEST(PaneKeys, AMatchedPressIsUsedUpForLaterWidgets) {
  ImguiHarness ui;
  Rig rig;
  // Each flag starts at the opposite of what is expected, so a callback that never ran would fail
  // the test too.
  bool f5_seen = true;
  bool ctrl_f5_seen = false;
  press(ui, rig, {GLFW_KEY_F5}, {}, [&] { f5_seen = ImGui::IsKeyPressed(GLFW_KEY_F5); });
  press(ui, rig, {GLFW_KEY_F5}, CTRL, [&] { ctrl_f5_seen = ImGui::IsKeyPressed(GLFW_KEY_F5); });
  EXPECT_FALSE(f5_seen);
  EXPECT_TRUE(ctrl_f5_seen) << "no shortcut took it";

  // Ctrl+K while a tool window is open: no palette, and the press is gone all the same.
  rig.app.features.search->state = bl::new_search_state("/");
  bool k_seen = true;
  press(ui, rig, {GLFW_KEY_K}, CTRL, [&] { k_seen = ImGui::IsKeyPressed(GLFW_KEY_K); });
  EXPECT_FALSE(rig.app.features.palette->state);
  EXPECT_FALSE(k_seen);
  // With the search window closed the same key opens the palette, so it was that window that held
  // it back before.
  rig.app.features.search->state.reset();
  press(ui, rig, {GLFW_KEY_K}, CTRL);
  EXPECT_TRUE(rig.app.features.palette->state);
}

TEST(PaneKeys, PaneKeysRestWhileADialogThePaletteOrATextFieldHasTheKeys) {
  ImguiHarness ui;
  {
    Rig rig;
    rig.app.dialog = Dialog{Dialog::About{}};
    // F7 would replace the About dialog with the new-folder one, and the typed letters would land
    // in the filter; both are checked after the two inputs.
    press(ui, rig, {GLFW_KEY_F7});
    type(ui, rig, "ab");
    EXPECT_TRUE(rig.dialog<Dialog::About>());
    EXPECT_TRUE(rig.tab().filter.empty());
  }
  {
    Rig rig;
    rig.app.features.palette->state = PaletteState{};
    // The sidebar starts out shown, so it being shown afterwards means that F9 did not reach the
    // panes.
    press(ui, rig, {GLFW_KEY_F9});
    EXPECT_TRUE(rig.app.panels.show_sidebar);
  }
  {
    Rig rig;
    rig.cursor_on("a.txt");
    std::string field;
    bool focus = true;
    // The dispatcher runs before the field is drawn, so it can only know from earlier frames that
    // a text field has the keyboard.
    const auto with_field = [&] {
      handle_pane_action(rig.app);
      // The focus is asked for once, in the first frame. Asking in every frame would keep
      // restarting the field's focus while the text is being typed.
      if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
      char buffer[64] = {};
      // The buffer is zeroed and at most 63 bytes are copied, so the text handed to ImGui ends in
      // a null whatever the length of field.
      field.copy(buffer, sizeof buffer - 1);
      if (ImGui::InputText("field", buffer, sizeof buffer)) field = buffer;
    };
    // The focus request takes effect a frame or more after it is made, so a few frames pass before
    // the first character.
    ui.frames(3, ImguiHarness::in_window(with_field));
    ui.type_text("xy", ImguiHarness::in_window(with_field));
    ui.press_key(GLFW_KEY_BACKSPACE, {}, ImguiHarness::in_window(with_field));
    // Backspace has cut "xy" to "x" and the caret stands at the end, so Delete has nothing to
    // remove in the field. Only a dispatcher that took the key would show an effect, as the cursor
    // is on a deletable file.
    ui.press_key(GLFW_KEY_DELETE, {}, ImguiHarness::in_window(with_field));
    EXPECT_EQ(field, "x") << "the field got the keys";
    EXPECT_TRUE(rig.tab().filter.empty());
    EXPECT_EQ(rig.tab().path, rig.left) << "Backspace did not go up";
    EXPECT_FALSE(rig.app.dialog) << "Delete did not ask to delete";
  }
  {
    Rig rig;
    rig.cursor_on("a.txt");
    rig.app.features.preview->state = QuickPreview{};
    // a.txt is under the cursor, so Delete would open its dialog if the key got past the preview.
    // The preview must also survive a key that it has no use for; Escape is the one that closes
    // it.
    press(ui, rig, {GLFW_KEY_DELETE});
    EXPECT_FALSE(rig.app.dialog);
    EXPECT_TRUE(rig.app.features.preview->state);
    press(ui, rig, {GLFW_KEY_ESCAPE});
    EXPECT_FALSE(rig.app.features.preview->state);
  }
  {
    Rig rig;
    rig.app.features.editor->state = EditorState{};
    press(ui, rig, {GLFW_KEY_F9});
    EXPECT_TRUE(rig.app.panels.show_sidebar) << "only the editor's keys act while it is open";
  }
}

// The windows with keys of their own take them, the topmost first; any other open window that
// holds the keyboard only keeps them from the panes.
TEST(PaneKeys, TheTopmostWindowWithKeysTakesThemAndTheOthersHoldThem) {
  ImguiHarness ui;
  // In the F9 rows the sidebar is the probe: it starts shown, so shown means that the key was held
  // back and hidden means that it reached the panes.
  const struct Case {
    const char* windows;
    std::function<void(Rig&)> open;
    int key;
    std::function<void(Rig&)> check;
  } cases[] = {
      {"the connection form", [](Rig& r) { r.app.features.connection->state = ConnectForm{}; }, GLFW_KEY_F9,
       [](Rig& r) { EXPECT_TRUE(r.app.panels.show_sidebar); }},
      {"a focused compare window",
       [](Rig& r) {
         r.app.features.compare->state = open_compare_state(r.left, r.right);
         // press runs only the dispatcher and draws no window, so nothing but this line can give
         // the compare window the focus.
         r.app.features.compare->state->window_focused = true;
       },
       GLFW_KEY_F9, [](Rig& r) { EXPECT_TRUE(r.app.panels.show_sidebar); }},
      {"a compare window without the focus", [](Rig& r) { r.app.features.compare->state = open_compare_state(r.left, r.right); },
       GLFW_KEY_F9, [](Rig& r) { EXPECT_FALSE(r.app.panels.show_sidebar) << "the panes have the keys"; }},
      {"the quick preview over a dialog and the palette",
       [](Rig& r) {
         r.app.dialog = Dialog{Dialog::About{}};
         r.app.features.palette->state = PaletteState{};
         r.app.features.preview->state = QuickPreview{};
       },
       GLFW_KEY_ESCAPE,
       [](Rig& r) {
         // One Escape closes one window. The dialog and the palette underneath must still be open,
         // or the same press would have gone through several layers.
         EXPECT_FALSE(r.app.features.preview->state);
         EXPECT_TRUE(r.app.dialog);
         EXPECT_TRUE(r.app.features.palette->state);
       }},
      {"the editor over the quick preview",
       [](Rig& r) {
         r.app.features.preview->state = QuickPreview{};
         r.app.features.editor->state = EditorState{};
       },
       GLFW_KEY_ESCAPE,
       [](Rig& r) {
         EXPECT_FALSE(r.app.features.editor->state);
         EXPECT_TRUE(r.app.features.preview->state);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    Rig rig;
    c.open(rig);
    press(ui, rig, {c.key});
    c.check(rig);
  }
}

TEST(PaneKeys, QuickFilterTyping) {
  ImguiHarness ui;
  Rig rig;
  rig.dir.write("left/r\xC3\xA9port.txt", "x");
  list_again(rig.tab());
  await_rows(rig.tab());
  // The cursor is moved off the top first, so that finding it at 0 after typing proves that the
  // filter put it there.
  rig.tab().cursor = 3;

  // The input is a space, a tab, a no-break space, "r", an ideographic space and "é". Only "r" and
  // "é" remain, three bytes in UTF-8.
  type(ui, rig, " \t\xC2\xA0r\xE3\x80\x80\xC3\xA9");  // spaces of every kind never reach the filter
  EXPECT_EQ(rig.tab().filter, "r\xC3\xA9");
  EXPECT_TRUE(rig.tab().filter_active);
  EXPECT_EQ(rig.tab().cursor, 0u) << "the \"..\" row passes and comes first";
  EXPECT_TRUE(rig.tab().scroll_to_cursor);

  press(ui, rig, {GLFW_KEY_DOWN});
  // The key press and its character arrive in the same frame, as they do from a real keyboard.
  // press sends no characters, so this step is written out by hand.
  ui.press_key(GLFW_KEY_SPACE, {}, [&] {
    ImGui::GetIO().AddInputCharacter(' ');
    handle_pane_action(rig.app);
  });
  EXPECT_EQ(rig.tab().filter, "r\xC3\xA9") << "the Space key toggles, it does not type";
  EXPECT_EQ(rig.tab().selection.size(), 1u);

  // "é" takes two bytes, so cutting a single byte would leave "r" followed by half a character.
  press(ui, rig, {GLFW_KEY_BACKSPACE});
  EXPECT_EQ(rig.tab().filter, "r") << "the whole last character goes";
  // This press empties the filter and hides the bar, and that is all it may do. Going up needs
  // another Backspace, on a filter that is already empty.
  press(ui, rig, {GLFW_KEY_BACKSPACE});
  EXPECT_EQ(rig.tab().filter, "");
  EXPECT_FALSE(rig.tab().filter_active);
  EXPECT_EQ(rig.tab().path, rig.left) << "still here: that Backspace emptied the filter";

  type(ui, rig, "zzz");
  EXPECT_TRUE(rig.tab().filter_active) << "a text nothing matches still shows its bar";
  EXPECT_EQ(rig.tab().cursor, 0u);
  press(ui, rig, {GLFW_KEY_ESCAPE});
  EXPECT_EQ(rig.tab().filter, "");
  EXPECT_FALSE(rig.tab().filter_active);
  EXPECT_TRUE(rig.tab().selection.empty());

  // Without a ".." row the cursor goes to the first match; with no match it stays.
  rig.tab().entries.erase_places({0});
  // The cursor starts on the first row left after the removal, so reaching b.txt is a real move.
  rig.tab().cursor = 0;
  type(ui, rig, "b.");
  EXPECT_EQ(rig.tab().entries[rig.tab().cursor].name, "b.txt");
  // The text is added to what is there, so the filter becomes "b.nothing". No row matches it and
  // the cursor keeps its place on b.txt.
  type(ui, rig, "nothing");
  EXPECT_EQ(rig.tab().entries[rig.tab().cursor].name, "b.txt");

  // Escape has to come first: while the filter holds text, Backspace would only shorten it and the
  // folder would stay the same.
  press(ui, rig, {GLFW_KEY_ESCAPE});
  press(ui, rig, {GLFW_KEY_BACKSPACE});
  EXPECT_EQ(rig.tab().path, fs::path(rig.left).parent_path().string()) << "an empty filter: up";
}

// Whatever the filter and wherever the cursor was left, a key never moves to, selects, copies
// or deletes a row the filter hides: sorted by name descending, "big500" shows ".." and
// big500.bin while the folder "video" sits between them.
TEST(PaneKeys, TheQuickFilterNeverHidesWhatAKeyActsOn) {
  // A filter text and, where it matters, a row to leave the cursor on. Each of the five states is
  // tried with each of the seven keys, pressed once and twice, on a new Rig every time: 70 runs.
  struct State {
    const char* what;
    const char* filter;
    const char* cursor_on;  // a row the filter hides, as a re-listing can leave it; null: as typed
  } states[] = {
      {"one match after \"..\"", "big500", nullptr},
      {"several matches", ".txt", nullptr},
      {"no match", "zzz", nullptr},
      {"the cursor left on a hidden folder", "big500", "video"},
      {"the cursor left below every match", "a.", "video"},
  };
  const int keys[] = {GLFW_KEY_DOWN, GLFW_KEY_UP, GLFW_KEY_PAGE_DOWN, GLFW_KEY_END, GLFW_KEY_SPACE, GLFW_KEY_F5, GLFW_KEY_F8};
  ImguiHarness ui;
  for (const State& state : states)
    for (const int key : keys)
      for (const int presses : {1, 2}) {
        SCOPED_TRACE(testing::Message() << state.what << ", key " << key << " pressed " << presses << " times");
        Rig rig;
        rig.dir.mkdir("left/video");
        rig.dir.write("left/video/clip.mp4", "v");
        rig.dir.write("left/big500.bin", "b");
        rig.dir.write("left/notes.txt", "n");
        // The order is read when the folder is listed, so it is set before list_again.
        rig.tab().sort_order = SortOrder::Desc;
        list_again(rig.tab());
        type(ui, rig, state.filter);
        // Typing moves the cursor itself, so it is put on the hidden row only afterwards, by its
        // index in the full listing. The name must be one of the entries; otherwise the index
        // would be one past the last row.
        if (state.cursor_on) rig.tab().cursor = static_cast<std::size_t>(
            std::ranges::find(rig.tab().entries, state.cursor_on, &PaneEntry::name) - rig.tab().entries.begin());
        // The second press starts from wherever the first one left the cursor and the selection,
        // which a single press would not cover.
        for (int i = 0; i < presses; ++i) press(ui, rig, {key});

        const TabState& tab = rig.tab();
        // The shown rows are worked out after the keys, from the same tab the checks read, so
        // cursor, selection and filter all belong to one moment.
        const std::vector<std::size_t> shown = visible_entries(tab);
        // Goes by path, not by index, because the selection, the copies and the delete dialog all
        // hold paths. A path with no row at all counts as hidden too.
        const auto hidden = [&](const std::string& path) {
          return std::ranges::none_of(shown, [&](std::size_t i) { return entry_path(tab.entries[i]) == path; });
        };
        // F5 and F8 act on files without moving the cursor, so it may still stand on the hidden
        // row where the state put it. For those two only the files they act on are checked.
        if (key != GLFW_KEY_F5 && key != GLFW_KEY_F8) {
          EXPECT_TRUE(shown_by_filter(tab, tab.cursor)) << "the cursor is on " << tab.entries[tab.cursor].name;
        }
        for (const std::string& path : selection_paths(tab)) EXPECT_FALSE(hidden(path)) << path << " selected";
        for (const QueuedOperation& op : rig.app.ops.queue) {
          // F5 is the only key in the list that queues anything, so each entry should be a copy.
          // std::get throws for any other kind; a key that moves files would need a branch of its
          // own.
          const auto& copy = std::get<PendingJournal::Copy>(op.journal_info->value);
          for (const std::string& path : copy.sources) EXPECT_FALSE(hidden(path)) << path << " copied";
        }
        // F8 deletes nothing by itself here: the dialog's list of items is what would go if the
        // user agreed.
        if (const auto* asked = rig.dialog<Dialog::DeleteConfirm>()) {
          for (const std::string& path : asked->items) EXPECT_FALSE(hidden(path)) << path << " to be deleted";
        }
      }

  // The road: type, Down, F5 copies the one file shown.
  Rig rig;
  rig.dir.mkdir("left/video");
  rig.dir.write("left/big500.bin", "b");
  rig.tab().sort_order = SortOrder::Desc;
  list_again(rig.tab());
  type(ui, rig, "big500");
  // Typing left the cursor on "..". Down has to pass over the hidden "video" row in between to
  // land on big500.bin.
  press(ui, rig, {GLFW_KEY_DOWN});
  EXPECT_EQ(rig.tab().entries[rig.tab().cursor].name, "big500.bin");
  press(ui, rig, {GLFW_KEY_F5});
  await_disk_tasks(rig.app);
  ASSERT_EQ(rig.app.ops.queue.size(), 1u);
  EXPECT_EQ(std::get<PendingJournal::Copy>(rig.app.ops.queue[0].journal_info->value).sources,
            std::vector<std::string>{rig.left + "/big500.bin"});
  press(ui, rig, {GLFW_KEY_HOME});
  EXPECT_EQ(rig.tab().cursor, 0u) << "Home: the \"..\" row";
  // End goes to the last row shown, although a.txt still follows it in the listing.
  press(ui, rig, {GLFW_KEY_END});
  EXPECT_EQ(rig.tab().entries[rig.tab().cursor].name, "big500.bin");
}

TEST(PaneKeys, SessionSlotKeysSaveAFreeSlotAndOpenAUsedOne) {
  ImguiHarness ui;
  Rig rig;
  // The digit is one more than the index: 4 saves into sessions[3] under the name "Session 4".
  press(ui, rig, {GLFW_KEY_4}, CTRL_SHIFT);
  ASSERT_TRUE(rig.app.config.sessions[3]);
  EXPECT_EQ(rig.app.config.sessions[3]->name, "Session 4");
  EXPECT_EQ(rig.status(), "Session saved.");
  EXPECT_EQ(rig.app.config.active_session, 3u);

  // The tab leaves the saved folder first, or restoring the session would change nothing that the
  // test could see.
  navigate_to(rig.tab(), rig.left + "/sub");
  await_rows(rig.tab());
  press(ui, rig, {GLFW_KEY_KP_4}, CTRL_SHIFT);  // the keypad's digit is the same slot
  EXPECT_EQ(rig.tab().path, rig.left) << "the saved layout came back";
  EXPECT_EQ(rig.status(), "Session \"Session 4\" restored.");

  press(ui, rig, {GLFW_KEY_4}, CTRL);  // Ctrl+digit alone is no slot key
  press(ui, rig, {GLFW_KEY_9}, CTRL_SHIFT);
  EXPECT_EQ(rig.app.config.sessions[8]->name, "Session 9");
  rig.app.config.sessions.resize(2);  // a shorter list: the slot does not exist yet
  // Digit 3 needs sessions[2], which a list of two does not have. The list must grow before the
  // slot is written, and it grows back to the full nine, not just to three.
  press(ui, rig, {GLFW_KEY_3}, CTRL_SHIFT);
  ASSERT_EQ(rig.app.config.sessions.size(), 9u);
  EXPECT_EQ(rig.app.config.sessions[2]->name, "Session 3");
}

TEST(PaneKeys, CtrlHRelistsEveryTabOfBothPanesAndSaves) {
  ImguiHarness ui;
  Rig rig;
  rig.dir.write("right/.hidden", "h");
  rig.dir.write("left/.dot", "h");
  // The right pane now has a tab in the background, whose rows must be renewed as well as those of
  // the tab on show.
  new_tab(pane(rig.app, Side::Right));
  press(ui, rig, {GLFW_KEY_H}, CTRL);
  EXPECT_TRUE(rig.app.config.show_hidden);
  // press waits only for the rows on show, so the background tab needs this wait before its
  // entries are read.
  await_every_tab(rig.app);
  for (const TabState& t : pane(rig.app, Side::Right).tabs)
    EXPECT_TRUE(lists(t, ".hidden"));
  EXPECT_TRUE(lists(rig.tab(), ".dot"));
  // The path lies under the config folder the Rig set up, so finding the file shows that the
  // switch was saved as well as applied.
  EXPECT_TRUE(fs::exists(rig.dir.path() / "config/brisklane/config.json"));
}

TEST(PaneKeys, ClipboardKeysCopyOnceAndPasteIntoTheActiveFolder) {
  ImguiHarness ui;
  Rig rig;
  rig.cursor_on("a.txt");
  press(ui, rig, {GLFW_KEY_C}, CTRL);
  EXPECT_EQ(rig.status(), "Copied to clipboard");
  press(ui, rig, {GLFW_KEY_TAB});
  press(ui, rig, {GLFW_KEY_V}, CTRL);
  // The second paste must add nothing: a copy is used up by the paste that follows it.
  press(ui, rig, {GLFW_KEY_V}, CTRL);
  EXPECT_EQ(rig.app.ops.queue.size(), 1u) << "pasted once";
  press(ui, rig, {GLFW_KEY_TAB});
  // Back on the left side the cursor is still on a.txt, which gives the cut its file.
  press(ui, rig, {GLFW_KEY_X}, CTRL);
  ASSERT_TRUE(rig.app.clipboard);
  EXPECT_TRUE(rig.app.clipboard->cut);
  // The file is written without the App's knowledge, so only a new listing can show it.
  rig.dir.write("left/new.txt", "n");
  press(ui, rig, {GLFW_KEY_R}, CTRL);
  EXPECT_TRUE(lists(rig.tab(), "new.txt"));
}

}  // namespace bl

namespace bl {

// A command's key and its palette row run the one action: the same dialog, panels, setting and
// queue follow from either, and the row shows that key.
TEST(PaneKeys, ACommandKeyAndItsPaletteRowDoTheSame) {
  using K = CommandId;
  struct Case {
    int key;
    Mods mods;
    K command;
    const char* shortcut;
  };
  const Case cases[] = {
      {GLFW_KEY_F2, {}, K::Rename, "F2"},           {GLFW_KEY_F5, {}, K::CopyToOtherPane, "F5"},
      {GLFW_KEY_F6, {}, K::MoveToOtherPane, "F6"},  {GLFW_KEY_F7, {}, K::NewFolder, "F7"},
      {GLFW_KEY_DELETE, {}, K::DeleteToRecycleBin, "Del"},
      {GLFW_KEY_DELETE, SHIFT, K::DeletePermanently, "Shift+Del"},
      {GLFW_KEY_F9, {}, K::ToggleSidebar, "F9"},    {GLFW_KEY_F1, {}, K::ShowShortcuts, "F1"},
      {GLFW_KEY_H, CTRL, K::ToggleHidden, "Ctrl+H"}, {GLFW_KEY_Z, CTRL, K::Undo, "Ctrl+Z"},
  };
  // What a command leaves behind, in a form two Rigs can share. Paths are left out because each
  // Rig has its own temp folder; -1 stands for no dialog, as the index of an open one starts at 0.
  const auto seen = [](const Rig& r) {
    return std::tuple(r.app.dialog ? static_cast<int>(r.app.dialog->value.index()) : -1, r.app.panels.show_sidebar,
                      r.app.config.show_hidden, r.app.ops.queue.size(), r.status());
  };
  for (const Case& c : cases) {
    Rig by_key;
    Rig by_row;
    by_key.cursor_on("a.txt");
    by_row.cursor_on("a.txt");
    ImguiHarness ui;
    press(ui, by_key, {c.key}, c.mods);
    run_palette_command(by_row.app, plain_command(c.command));
    // A copy or move is checked and queued by a worker.
    await_disk_tasks(by_key.app);
    await_disk_tasks(by_row.app);
    EXPECT_EQ(seen(by_key), seen(by_row)) << c.shortcut;
    // Two commands that both did nothing would also compare equal, so the result must differ from
    // that of an untouched Rig as well.
    EXPECT_NE(seen(by_key), seen(Rig{})) << c.shortcut << " did nothing";
    const Command* row = find_command(command_registry(), c.command);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(command_caption(*row), c.shortcut);
  }
}

}  // namespace bl

namespace bl {

// Every key the registry binds in the panes reaches its own command through the one
// dispatcher: pressing it leaves the App as running that command directly does.
TEST(PaneKeys, EveryRegistryKeyRunsItsCommand) {
  // Covers far more state than a dialog and a few panels, since the registry's keys also step
  // through tabs, move the cursor, use the clipboard and save sessions. Anything missing here
  // could go wrong without the comparison noticing.
  const auto seen = [](const Rig& r) {
    const TabState& tab = active_tab(pane(r.app, Side::Left));
    // Cutting off the temp folder's own path leaves, for instance, "/left/sub", which is equal for
    // two Rigs in different folders.
    const std::string where = tab.path.substr(r.dir.str().size());  // the same in both temp folders
    return std::tuple(r.app.dialog ? static_cast<int>(r.app.dialog->value.index()) : -1, r.app.panels.show_sidebar,
                      r.app.config.show_hidden, r.app.ops.queue.size(), r.status(), r.app.active_side,
                      pane(r.app, Side::Left).tabs.size(), pane(r.app, Side::Left).active, where, tab.cursor,
                      tab.selection.size(), tab.filter_active, r.app.panels.show_queue, r.app.panels.show_journal,
                      r.app.features.palette->state.has_value(), r.app.path_bar_focus, r.app.clipboard.has_value(),
                      r.app.config.sessions[0].has_value(), r.app.config.sessions[4].has_value());
  };
  std::size_t tested = 0;
  for (const Command& command : command_registry()) {
    if (command.context != KeyContext::Panes) continue;
    // A command may have several keys, and each gets two new Rigs, so what one binding did cannot
    // hide the failure of the next.
    for (const KeyBinding& key : command.keys) {
      SCOPED_TRACE(key_caption(key));
      Rig by_key;
      Rig by_run;
      // Both Rigs go through exactly the same steps; a difference between them afterwards can then
      // only come from the key or the command.
      for (Rig* rig : {&by_key, &by_run}) {
        new_tab(pane(rig->app, Side::Left));  // a tab to step to and to close
        await_shown_rows(rig->app);
        rig->cursor_on("sub");              // Enter and Right go into a folder
        // The cursor is on a folder while a file is selected, so that commands that work on files
        // and those that open the cursor's row each have something to act on.
        select_paths(rig->tab(), {rig->left + "/a.txt"});
      }
      ImguiHarness ui;
      press(ui, by_key, {window_key_code(key.key)}, Mods{.ctrl = key.mods.ctrl, .shift = key.mods.shift, .alt = key.mods.alt});
      // The frame names Left because that is the active side of a new Rig, and so the side the
      // dispatcher would start from. key.arg goes along, so a binding with an argument runs with
      // its own.
      const CommandFrame frame{by_run.app, Side::Left};
      action_of(command.id).run(frame, key.arg);
      EXPECT_EQ(seen(by_key), seen(by_run));
      ++tested;
    }
  }
  // Without this the test would pass on an empty registry, or if no command were bound in the
  // panes.
  EXPECT_GT(tested, 50u);
}

}  // namespace bl
