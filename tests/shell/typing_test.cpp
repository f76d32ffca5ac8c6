// The program in a real window typed into as a user's keyboard does: xdotool's key events
// through the X server's own keyboard layout (French, German, US), on a display of the test's
// own. Run in a child process, whose Mesa allocations would read as leaks here.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/features/editor.h"
#include "app/features/palette.h"
#include "app/features/search.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "in_child.h"
#include "loop_waker.h"
#include "pane/pane.h"
#include "private_display.h"
#include "program_window.h"
#include "shell/shell.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "view/keys.h"

// Xlib last: its macros (Status, None) must not meet the project's names.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace bl {

namespace {

// What the program shows, copied by the UI thread after each frame for the typist to wait on.
struct Shown {
  std::size_t left_tabs = 0;
  std::size_t left_selected = 0;
  std::size_t left_rows = 0;  // the ".." row too
  std::string left_path, left_path_text, left_filter;
  float scale = 1;
  bool dialog = false;
  bool field_focused = false;
  std::optional<std::string> palette_query, search_mask;
  bool editor_has_keys = false;
  std::string editor_text;
  int editor_changes = 0;  // frames that changed the editor's text
};

// The program, and its typist: xdotool run on the program's display, and waits on what it shows.
class Typing {
 public:
  std::function<void(App&)> on_ui;  // run on the UI thread before the next frame's UI step, then dropped

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return run_process(args).exit_code == 0;
  }
  bool keys(const std::vector<std::string>& names) {
    std::vector<std::string> args{"key", "--delay", "0"};
    args.insert(args.end(), names.begin(), names.end());
    return xdotool(args);
  }
  bool type(const std::string& text) { return xdotool({"type", "--delay", "0", text}); }
  bool wait_for(const std::function<bool(const Shown&)>& shown) {
    return wait_until([&] {
      std::lock_guard lock(mutex_);
      return shown(shown_);
    });
  }
  Shown now() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void run_on_ui(std::function<void(App&)> step) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(step);
    waker_.wake();
  }

  // Runs the program on `dir`'s folders until `script` has returned; false when the window did not run.
  bool run(TempDir& dir, const std::function<void(Typing&)>& script) {
    ProgramFolders folders = program_folders(dir);
    std::atomic<GLFWwindow*> shown{nullptr};
    std::atomic<bool> done{false};
    std::thread typist([&] {
      wait_until([&] { return shown.load() != nullptr; });
      if (GLFWwindow* window = shown; window && xdotool({"windowfocus", "--sync", std::to_string(glfwGetX11Window(window))}))
        script(*this);
      done = true;
      waker_.wake();
    });
    WindowOptions options;
    options.title = "Brisklane typing test";
    const auto ran = run_framework(options, [&](FrameHost& host) {
      auto program = start_program(host, folders);
      waker_.attach(host);
      AppHooks hooks;
      hooks.prepare_fonts = [program] { return prepare_fonts(program->app); };
      hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
      hooks.ui = [&, program](FrameHost& frame_host) {
        App& app = program->app;
        std::function<void(App&)> step;
        {
          std::lock_guard lock(mutex_);
          step = std::exchange(pending_, nullptr);
        }
        if (step) step(app);
        frame_ui(app);
        copy_shown(app);
        if (done) glfwSetWindowShouldClose(reinterpret_cast<GLFWwindow*>(*frame_host.window_handle()), GLFW_TRUE);
      };
      shown = reinterpret_cast<GLFWwindow*>(*host.window_handle());
      return hooks;
    });
    waker_.detach();
    done = true;
    typist.join();
    return ran.has_value();
  }

 private:
  LoopWaker waker_;
  void copy_shown(const App& app) {
    std::lock_guard lock(mutex_);
    const Pane& left = pane(app, Side::Left);
    const TabState& tab = active_tab(left);
    shown_.left_tabs = left.tabs.size();
    shown_.left_selected = tab.selection.size();
    shown_.left_rows = tab.loading ? 0 : tab.entries.size();
    shown_.left_path = tab.path;
    shown_.left_path_text = tab.path_text;
    shown_.left_filter = tab.filter;
    shown_.scale = app.config.scale;
    shown_.dialog = app.dialog.has_value();
    shown_.field_focused = text_field_focused();
    const auto& palette = app.features.palette->state;
    shown_.palette_query = palette ? std::optional(palette->query) : std::nullopt;
    const auto& search = app.features.search->state;
    shown_.search_mask = search ? std::optional(search->mask_text) : std::nullopt;
    const auto& editor = app.features.editor->state;
    shown_.editor_has_keys = editor && editor->content == EditorContent::Loaded && editor->area.focused;
    std::string text = editor ? editor->buffer.str() : "";
    shown_.editor_changes += text != shown_.editor_text;
    shown_.editor_text = std::move(text);
  }

  std::mutex mutex_;
  Shown shown_;
  std::function<void(App&)> pending_;
};

// The child's answers: each step's outcome, a fixed record handed back through a pipe.
template <std::size_t N>
struct Outcomes {
  bool ran = false;
  bool ok[N] = {};
  char text[N][256] = {};
  void keep(std::size_t step, bool held, const std::string& what = {}) {
    ok[step] = held;
    what.copy(text[step], sizeof text[step] - 1);
  }
};

// `script` typing into the program on `dir`'s folders under the X keyboard layout `layout`, on a
// display of its own (another test's pointer would take the keyboard from the window).
template <std::size_t N>
std::optional<Outcomes<N>> typed_under(TempDir& dir, const std::string& layout,
                                       const std::function<void(Typing&, Outcomes<N>&)>& script) {
  return in_child<Outcomes<N>>([&] {
    Outcomes<N> out;
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    if (!display.ready || run_process({"/usr/bin/setxkbmap", layout}).exit_code != 0) return out;
    Typing typing;
    out.ran = typing.run(dir, [&](Typing& t) { script(t, out); });
    return out;
  });
}

}  // namespace

// Shortcuts are the letters and signs on the keys pressed, whatever the layout puts where: on
// a French keyboard Ctrl+A selects all and Ctrl+Z is not Ctrl+W, Ctrl+M is batch rename and
// Ctrl+- zooms out (its "-" sits on the 6 key); in a text field Ctrl+A selects the text.
TEST(Typing, AFrenchKeyboardsShortcutsAreTheKeysItsUserPresses) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  enum Step : std::size_t { NewTab, SelectAll, BatchRename, CloseTab, ZoomOut, FieldSelectAll, Steps };
  TempDir dir;
  dir.write("left/a.txt", "a");
  dir.write("left/b.txt", "b");
  const auto out = typed_under<Steps>(dir, "fr", [](Typing& t, Outcomes<Steps>& out) {
    t.wait_for([](const Shown& s) { return s.left_rows == 3; });
    t.keys({"ctrl+t"});
    out.keep(NewTab, t.wait_for([](const Shown& s) { return s.left_tabs == 2; }));
    t.keys({"ctrl+w"});
    out.keep(CloseTab, t.wait_for([](const Shown& s) { return s.left_tabs == 1; }));
    t.keys({"ctrl+minus"});
    out.keep(ZoomOut, t.wait_for([](const Shown& s) { return s.scale < 1; }));
    t.keys({"ctrl+l"});
    t.wait_for([](const Shown& s) { return s.field_focused; });
    t.type("abc");
    t.wait_for([](const Shown& s) { return s.left_path_text == "abc"; });
    t.keys({"ctrl+a"});
    t.type("z");
    out.keep(FieldSelectAll, t.wait_for([](const Shown& s) { return s.left_path_text == "z"; }), t.now().left_path_text);
    t.keys({"Escape"});
    t.wait_for([](const Shown& s) { return !s.field_focused; });
    t.keys({"ctrl+a"});
    out.keep(SelectAll, t.wait_for([](const Shown& s) { return s.left_selected == 2; }));
    t.keys({"ctrl+m"});
    out.keep(BatchRename, t.wait_for([](const Shown& s) { return s.dialog; }));
  });
  ASSERT_TRUE(out) << "the child ended without its answers";
  ASSERT_TRUE(out->ran) << "no display of its own, no French layout, or the window did not run";
  EXPECT_TRUE(out->ok[NewTab]) << "Ctrl+T";
  EXPECT_TRUE(out->ok[SelectAll]) << "Ctrl+A in the pane";
  EXPECT_TRUE(out->ok[BatchRename]) << "Ctrl+M";
  EXPECT_TRUE(out->ok[CloseTab]) << "Ctrl+W";
  EXPECT_TRUE(out->ok[ZoomOut]) << "Ctrl+-";
  EXPECT_TRUE(out->ok[FieldSelectAll]) << "Ctrl+A in the path field left " << out->text[FieldSelectAll];
}

// On a German keyboard Y and Z trade places: Ctrl+Z undoes and Ctrl+Y redoes in the editor, and
// Ctrl+- (right of the period) zooms out.
TEST(Typing, AGermanKeyboardsZAndYAreTheKeysLabelledSo) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  enum Step : std::size_t { Typed, Undone, Redone, ZoomOut, Steps };
  TempDir dir;
  const std::string notes = dir.write("notes.txt", "abc\n").string();
  const auto out = typed_under<Steps>(dir, "de", [&](Typing& t, Outcomes<Steps>& out) {
    t.keys({"ctrl+minus"});
    out.keep(ZoomOut, t.wait_for([](const Shown& s) { return s.scale < 1; }));
    t.run_on_ui([notes](App& app) { open_editor(app, {}, notes, "notes.txt", notes, std::nullopt); });
    t.wait_for([](const Shown& s) { return s.editor_has_keys; });
    t.type("x");
    out.keep(Typed, t.wait_for([](const Shown& s) { return s.editor_text == "xabc\n"; }));
    t.keys({"ctrl+z"});
    out.keep(Undone, t.wait_for([](const Shown& s) { return s.editor_text == "abc\n"; }), t.now().editor_text);
    t.keys({"ctrl+y"});
    out.keep(Redone, t.wait_for([](const Shown& s) { return s.editor_text == "xabc\n"; }), t.now().editor_text);
  });
  ASSERT_TRUE(out) << "the child ended without its answers";
  ASSERT_TRUE(out->ran) << "no display of its own, no German layout, or the window did not run";
  EXPECT_TRUE(out->ok[ZoomOut]) << "Ctrl+-";
  ASSERT_TRUE(out->ok[Typed]);
  EXPECT_TRUE(out->ok[Undone]) << "Ctrl+Z left " << out->text[Undone];
  EXPECT_TRUE(out->ok[Redone]) << "Ctrl+Y left " << out->text[Redone];
}

// Every key typed reaches the window that should have it, in order, whatever comes right after:
// the letter typed at once after Ctrl+K and after Ctrl+L, a path typed after a second Ctrl+L,
// what is typed into the search window Alt+F7 opens (and its Enter, which opens nothing in the
// pane behind), a letter pressed twice in the same instant before Ctrl+S in the editor, and a
// line of 200 characters, which shows in a few frames, saved right after.
TEST(Typing, EveryKeyTypedReachesItsField) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  enum Step : std::size_t {
    AfterCtrlK, AfterCtrlL, SecondCtrlL, SearchTyped, PaneBehindSearch, RepeatBeforeSave, BurstSaved, BurstFrames, Steps
  };
  constexpr int ROUNDS = 3;
  const std::string line = [] {
    std::string text;
    while (text.size() < 200) text += "the quick brown fox jumps over the lazy dog, 0123456789 ";
    return text.substr(0, 200);
  }();
  TempDir dir;
  const std::string left = dir.mkdir("left").string();
  const std::string first = dir.mkdir("left/first").string(), second = dir.mkdir("left/second").string();
  const std::string notes = dir.write("notes.txt", "").string();
  const auto out = typed_under<Steps>(dir, "us", [&](Typing& t, Outcomes<Steps>& out) {
    t.wait_for([&](const Shown& s) { return s.left_path == left && !s.left_path_text.empty(); });

    t.keys({"ctrl+k", "x"});
    out.keep(AfterCtrlK, t.wait_for([](const Shown& s) { return s.palette_query == "x"; }),
             t.now().palette_query.value_or("(closed)") + " / filter " + t.now().left_filter);
    t.keys({"Escape"});
    t.wait_for([](const Shown& s) { return !s.palette_query; });

    t.keys({"ctrl+l", "x"});
    out.keep(AfterCtrlL, t.wait_for([](const Shown& s) { return s.left_path_text == "x"; }),
             t.now().left_path_text + " / filter " + t.now().left_filter);
    t.keys({"Escape"});
    t.wait_for([](const Shown& s) { return !s.field_focused; });
    for (const std::string& folder : {first, second}) {
      t.keys({"ctrl+l"});
      t.wait_for([](const Shown& s) { return s.field_focused; });
      t.type(folder);
      t.keys({"Return"});
      out.keep(SecondCtrlL, t.wait_for([&](const Shown& s) { return s.left_path == folder || s.dialog; }) &&
                                t.now().left_path == folder,
               t.now().left_path_text);
    }

    const std::string searched_from = t.now().left_path;
    t.keys({"alt+F7", "a", "b", "c", "Return"});
    out.keep(SearchTyped, t.wait_for([](const Shown& s) { return s.search_mask == "abc" && !s.field_focused; }),
             t.now().search_mask.value_or("(closed)"));
    out.keep(PaneBehindSearch, t.now().left_path == searched_from && t.now().left_filter.empty(),
             t.now().left_path + " / filter " + t.now().left_filter);

    t.run_on_ui([notes](App& app) { open_editor(app, {}, notes, "notes.txt", notes, std::nullopt); });
    t.wait_for([](const Shown& s) { return s.editor_has_keys; });
    bool saved = true;
    for (int round = 1; round <= ROUNDS; ++round) {
      t.keys({"q", "q", "ctrl+s"});
      const std::string want(2 * round, 'q');
      saved = saved && wait_until([&] { return read_file(notes) == want; });
    }
    out.keep(RepeatBeforeSave, saved, read_file(notes));

    const int changes_before = t.now().editor_changes;
    t.type(line);
    t.keys({"ctrl+s"});
    const std::string want = std::string(2 * ROUNDS, 'q') + line;
    out.keep(BurstSaved, wait_until([&] { return read_file(notes) == want; }), read_file(notes));
    const int frames = t.now().editor_changes - changes_before;
    out.keep(BurstFrames, frames <= 50, std::to_string(frames));
  });
  ASSERT_TRUE(out) << "the child ended without its answers";
  ASSERT_TRUE(out->ran) << "no display of its own, or the window did not run";
  EXPECT_TRUE(out->ok[AfterCtrlK]) << "the palette's query: " << out->text[AfterCtrlK];
  EXPECT_TRUE(out->ok[AfterCtrlL]) << "the path field: " << out->text[AfterCtrlL];
  EXPECT_TRUE(out->ok[SecondCtrlL]) << "the path field: " << out->text[SecondCtrlL];
  EXPECT_TRUE(out->ok[SearchTyped]) << "the search window's name mask: " << out->text[SearchTyped];
  EXPECT_TRUE(out->ok[PaneBehindSearch]) << "the pane behind it: " << out->text[PaneBehindSearch];
  EXPECT_TRUE(out->ok[RepeatBeforeSave]) << "saved: " << out->text[RepeatBeforeSave];
  EXPECT_TRUE(out->ok[BurstSaved]) << "saved: " << out->text[BurstSaved];
  EXPECT_TRUE(out->ok[BurstFrames]) << "frames that showed the 200 characters: " << out->text[BurstFrames];
}

}  // namespace bl
