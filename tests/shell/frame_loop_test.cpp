// The real frame loop under Xvfb with the program's own steps: the frames it draws while
// nothing moves and the keys it reads. Run in a child process, whose Mesa allocations would
// read as leaks here.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/features/compare.h"
#include "app/features/connection.h"
#include "app/features/disk_usage.h"
#include "app/features/editor.h"
#include "app/features/search.h"
#include "app/features/video.h"
#include "app/file_ops.h"
#include "app/quit.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/remote_actions.h"
#include "app/remote_tasks.h"
#include "in_child.h"
#include "loop_waker.h"
#include "private_display.h"
#include "program_window.h"
#include "shell/gl_textures.h"
#include "shell/shell.h"
#include "support/process.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "view/keys.h"

// Xlib last: its macros (Status, None) must not meet the project's names.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace bl {

namespace {

using namespace std::chrono_literals;

// Until no frame has started for 500 ms, and none is under way when `in_frame` is given (on a
// loaded machine one frame may take longer than that); false when frames never stopped.
bool wait_quiet(const std::atomic<int>& frames, const std::atomic<bool>* in_frame = nullptr) {
  int last = frames;
  auto quiet_since = std::chrono::steady_clock::now();
  return wait_until([&] {
    const auto now = std::chrono::steady_clock::now();
    if (in_frame && *in_frame) {
      quiet_since = now;
      return false;
    }
    if (frames == last) return now - quiet_since >= 500ms;
    last = frames;
    quiet_since = now;
    return false;
  });
}

// Copies a file onto one of the same name and counts the frames drawn while the question
// waits: from half a second after it was first drawn, for 1.5 s. -1 when it was never asked.
int frames_while_a_conflict_waits(TempDir& dir) {
  ProgramFolders folders = program_folders(dir);
  const std::string left = folders.config.left_path, right = folders.config.right_path;
  dir.write("left/a.txt", "new");
  dir.write("right/a.txt", "old");

  std::atomic<int> frames{0};
  std::atomic<bool> asked{false}, counted{false};
  std::atomic<FrameHost*> shown_host{nullptr};
  int waiting_frames = -1;
  std::thread counter([&] {
    wait_until([&] { return asked.load(); });
    if (asked) {
      // Workers started with the window (icons, sizes, listings) may each still ask for a frame,
      // late on a loaded machine: the loop is given five tries at a 1.5 s span without a frame,
      // each after 500 ms of quiet. A loop that spins is never that quiet and fails every try.
      for (int attempt = 0; attempt < 5 && waiting_frames != 0; ++attempt) {
        wait_quiet(frames);
        const int before = frames;
        std::this_thread::sleep_for(1500ms);
        waiting_frames = frames - before;
      }
    }
    counted = true;
    if (FrameHost* host = shown_host) host->repaint_now();
  });
  WindowOptions options;
  options.title = "Brisklane frame loop test";
  const auto ran = run_framework(options, [&](FrameHost& host) {
    auto program = start_program(host, folders);
    enqueue_copy_move(program->app, OperationKind::Copy, {left + "/a.txt"}, right);
    shown_host = &host;
    AppHooks hooks;
    hooks.prepare_fonts = [program, &frames] {
      ++frames;
      return prepare_fonts(program->app);
    };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [program, &asked, &counted](FrameHost& shown) {
      frame_ui(program->app);
      for (const QueuedOperation& op : program->app.ops.queue) asked = asked || op.conflict.has_value();
      if (counted) glfwSetWindowShouldClose(reinterpret_cast<GLFWwindow*>(*shown.window_handle()), GLFW_TRUE);
    };
    return hooks;
  });
  counted = true;
  counter.join();
  return ran ? waiting_frames : -1;
}

// The window manager closes the window (Alt+F4, the close cross: WM_DELETE_WINDOW) while a copy
// waits on its conflict: what the program did, until the quit question was answered "stop".
struct CloseUnderACopy {
  bool asked = false;          // the quit question opened and the window stayed
  bool closed = false;         // the loop ended after the answer
  bool target_kept = false;    // the copy, cancelled, left the target as it was
};

std::optional<CloseUnderACopy> close_during_a_copy(TempDir& dir) {
  ProgramFolders folders = program_folders(dir);
  const std::string left = folders.config.left_path, right = folders.config.right_path;
  dir.write("left/a.txt", "new");
  dir.write("right/a.txt", "old");
  CloseUnderACopy seen;
  bool sent = false, giving_up = false;
  int frames = 0;
  const auto ran = run_framework(WindowOptions{}, [&](FrameHost& host) {
    auto program = start_program(host, folders);
    enqueue_copy_move(program->app, OperationKind::Copy, {left + "/a.txt"}, right);
    AppHooks hooks;
    hooks.prepare_fonts = [program] { return prepare_fonts(program->app); };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.may_close = [program, &giving_up] { return giving_up || may_quit(program->app); };
    hooks.ui = [program, &seen, &sent, &giving_up, &frames](FrameHost& shown) {
      App& app = program->app;
      frame_ui(app);
      auto* window = reinterpret_cast<GLFWwindow*>(*shown.window_handle());
      if (!sent && !app.ops.queue.empty() && app.ops.queue[0].conflict) {
        Display* d = glfwGetX11Display();
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = glfwGetX11Window(window);
        close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, close.xclient.window, False, NoEventMask, &close);
        XFlush(d);
        sent = true;
      } else if (sent && !seen.asked && app.dialog && std::holds_alternative<Dialog::QuitConfirm>(app.dialog->value)) {
        seen.asked = true;
        app.dialog.reset();
        apply_file_op(app, FileOpRequest{FileOpRequest::StopAndQuit{}});
      }
      if (++frames > 2000) {
        giving_up = true;
        glfwSetWindowShouldClose(window, GLFW_TRUE);
      }
      shown.repaint_now();
    };
    return hooks;
  });
  if (!ran) return std::nullopt;
  seen.closed = !giving_up;
  seen.target_kept = read_file(right + "/a.txt") == "old";
  return seen;
}

// Another thread's logic-only looks and a frame it asks for a minute later, counted over a
// second: the frames drawn meanwhile and the logic steps run. None when the window never came
// quiet.
struct Looks {
  int frames = 0;
  int logic_steps = 0;
};

std::optional<Looks> frames_while_a_worker_asks_for_looks() {
  std::atomic<int> frames{0}, logic_steps{0};
  std::atomic<FrameHost*> shown_host{nullptr};
  std::atomic<bool> counted{false};
  std::optional<Looks> looks;
  std::thread asker([&] {
    wait_until([&] { return shown_host.load() != nullptr; });
    FrameHost* host = shown_host;
    // A worker started with the window may still ask for a frame, late on a loaded machine: a
    // few tries at the span. A loop that draws for the looks draws in every try.
    for (int attempt = 0; host && attempt < 5 && (!looks || looks->frames != 0); ++attempt) {
      if (!wait_quiet(frames)) continue;
      const Looks before{frames, logic_steps};
      host->repaint_after(60s);
      // As the folder watcher does for each change it records, until the logic has run for ten
      // of them: a loaded machine may hold the loop for a while, which is no frame drawn.
      wait_until([&] {
        if (logic_steps - before.logic_steps >= 10) return true;
        host->check_after(1ms);
        std::this_thread::sleep_for(20ms);  // the watcher's pace
        return false;
      });
      std::this_thread::sleep_for(100ms);
      looks = Looks{frames - before.frames, logic_steps - before.logic_steps};
    }
    counted = true;
    if (host) host->repaint_now();
  });
  WindowOptions options;
  options.title = "Brisklane frame loop test";
  const auto ran = run_framework(options, [&](FrameHost& host) {
    shown_host = &host;
    AppHooks hooks;
    hooks.prepare_fonts = [&frames] {
      ++frames;
      return false;
    };
    hooks.logic = [&logic_steps](FrameHost&) { ++logic_steps; };
    hooks.ui = [&counted](FrameHost& shown) {
      if (counted) glfwSetWindowShouldClose(reinterpret_cast<GLFWwindow*>(*shown.window_handle()), GLFW_TRUE);
    };
    return hooks;
  });
  counted = true;
  asker.join();
  return ran ? looks : std::nullopt;
}

// The window's last frame after `frames` frames, written to `png`: a scene whose list scrolls,
// whose counter counts and whose small window moves, goes halfway and comes back, a step a
// frame, or held at its last step throughout when `held`. The last steps are held a few frames
// either way: a scroll shows in the frame after the one asking for it.
bool last_frame_of(const std::string& png, int frames, bool held) {
  WindowOptions options;
  options.title = "Brisklane frame loop test";
  GlTextureFactory textures;
  std::optional<Texture> atlas;
  int frame = 0;
  const auto ran = run_framework(options, [&](FrameHost&) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    atlas = textures.create_alpha({pixels, std::size_t(w) * h}, w, h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(atlas->id));
    AppHooks hooks;
    hooks.ui = [&](FrameHost&) {
      const int last_step = frames - 3;
      const int step = held ? last_step : std::min(++frame, last_step);
      ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(500, 600), ImGuiCond_Always);
      ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ImGui::Text("%d steps", step);
      ImGui::BeginChild("rows");
      for (int i = 0; i < 400; ++i) ImGui::Text("row %d, some text to fill it", i);
      ImGui::SetScrollY(static_cast<float>(step * 13));
      ImGui::EndChild();
      ImGui::End();
      if (step < frames / 2 || step == last_step) {
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(520 + step * 3), static_cast<float>(100 + step)), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(200, 120), ImGuiCond_Always);
        ImGui::Begin("moving", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
        ImGui::Text("at step %d", step);
        ImGui::End();
      }
    };
    return hooks;
  }, RunLimits{frames, png});
  if (atlas) textures.destroy(*atlas);
  return ran.has_value();
}

// Key events sent by another X client straight to the window, each after its gap: what the
// loop's frames read of them as Ctrl+T and as a plain T, per order.
struct KeyEvent {
  KeySym sym;
  bool down;
  int gap_ms;  // before the event
};
struct KeyOrder {
  const char* name;
  std::vector<KeyEvent> events;
  bool ctrl_t;  // read as Ctrl+T, else as a plain T
};
// Sends key events to a window as another X client, each after its gap.
struct KeySender {
  Display* display;
  Window to;
  Time time = 1000;
  void send(const KeyEvent& e) {
    std::this_thread::sleep_for(std::chrono::milliseconds(e.gap_ms));
    XEvent ev{};
    ev.xkey.type = e.down ? KeyPress : KeyRelease;
    ev.xkey.display = display;
    ev.xkey.window = to;
    ev.xkey.root = DefaultRootWindow(display);
    ev.xkey.time = time += 100;  // GLFW reads close stamps as auto-repeat
    ev.xkey.keycode = XKeysymToKeycode(display, e.sym);
    ev.xkey.same_screen = True;
    XSendEvent(display, to, True, e.down ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(display);
  }
  // Each key pressed and released, all at once: one burst, as a slow frame or a tool that types
  // makes it.
  void burst(const std::vector<KeySym>& keys) {
    for (const KeySym key : keys) {
      send({key, true, 0});
      send({key, false, 0});
    }
  }
};
constexpr int KEY_ORDER_REPEATS = 8;
struct KeyCounts {
  int ctrl_t = 0, plain_t = 0;
};
using OrderCounts = std::array<KeyCounts, 8>;

std::optional<OrderCounts> counts_of_key_orders(const std::vector<KeyOrder>& orders) {
  std::atomic<int> ctrl_t{0}, plain_t{0};
  std::atomic<GLFWwindow*> shown{nullptr};
  std::atomic<bool> sent{false};
  OrderCounts counts{};
  LoopWaker waker;
  std::thread sender([&] {
    wait_until([&] { return shown.load() != nullptr; });
    GLFWwindow* window = shown;
    Display* d = XOpenDisplay(nullptr);
    if (!window || !d) {
      sent = true;
      return;
    }
    KeySender keys{d, glfwGetX11Window(window)};
    for (std::size_t row = 0; row < orders.size() && row < counts.size(); ++row) {
      for (int repeat = 0; repeat < KEY_ORDER_REPEATS; ++repeat) {
        const KeyCounts before{ctrl_t, plain_t};
        for (const KeyEvent& e : orders[row].events) keys.send(e);
        wait_until([&] { return ctrl_t + plain_t > before.ctrl_t + before.plain_t; });
        counts[row].ctrl_t += ctrl_t - before.ctrl_t;
        counts[row].plain_t += plain_t - before.plain_t;
      }
    }
    XCloseDisplay(d);
    sent = true;
    waker.wake();
  });
  WindowOptions options;
  options.title = "Brisklane key order test";
  const auto ran = run_framework(options, [&](FrameHost& host) {
    waker.attach(host);
    shown = reinterpret_cast<GLFWwindow*>(*host.window_handle());
    AppHooks hooks;
    hooks.ui = [&](FrameHost&) {
      ctrl_t += take_key(Key::T, {.ctrl = true});
      plain_t += take_key(Key::T, {});
      if (sent) glfwSetWindowShouldClose(shown, GLFW_TRUE);
    };
    return hooks;
  });
  waker.detach();
  sent = true;
  sender.join();
  return ran ? std::optional(counts) : std::nullopt;
}

// Bursts typed into the program: each the text it became.
struct TypedInBursts {
  char right_after_f7[32] = {};   // the folder made by F7 and a name with Enter, in one burst
  char into_the_field[32] = {};   // the folder made by a name with Backspace in it, typed in a burst
  char into_the_editor[64] = {};  // the editor's text after a burst with a line break in it
};

// The name of the first entry of `folder` not in `seen`, once there (added to `seen`); empty
// when none came.
std::string next_new_entry(const std::string& folder, std::vector<std::string>& seen) {
  std::string found;
  wait_until([&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (const std::string name = entry.path().filename().string(); std::ranges::find(seen, name) == seen.end()) {
        found = name;
        return true;
      }
    return false;
  });
  if (!found.empty()) seen.push_back(found);
  return found;
}

std::optional<TypedInBursts> typed_in_bursts(TempDir& dir) {
  ProgramFolders folders = program_folders(dir);
  const std::string left = folders.config.left_path;
  const std::string notes = dir.write("notes.txt", "abc\n").string();
  std::atomic<GLFWwindow*> shown{nullptr};
  std::atomic<bool> field_has_keys{false}, editor_has_keys{false}, open_notes{false}, done{false};
  std::atomic<std::size_t> editor_size{0};
  TypedInBursts got;
  LoopWaker waker;
  std::thread typist([&] {
    wait_until([&] { return shown.load() != nullptr; });
    Display* d = XOpenDisplay(nullptr);
    if (d && shown) {
      KeySender keys{d, glfwGetX11Window(shown)};
      std::vector<std::string> seen;
      const auto keep = [](char* into, std::size_t size, const std::string& text) { text.copy(into, size - 1); };
      keys.burst({XK_F7, XK_a, XK_b, XK_c, XK_Return});
      keep(got.right_after_f7, sizeof got.right_after_f7, next_new_entry(left, seen));
      keys.burst({XK_F7});
      if (wait_until([&] { return field_has_keys.load(); })) {
        keys.burst({XK_x, XK_y, XK_BackSpace, XK_z, XK_Return});
        keep(got.into_the_field, sizeof got.into_the_field, next_new_entry(left, seen));
      }
      open_notes = true;
      waker.wake();
      if (wait_until([&] { return editor_has_keys.load(); })) {
        keys.burst({XK_g, XK_h, XK_Return, XK_j, XK_k});
        wait_until([&] { return editor_size == 9; });
      }
    }
    if (d) XCloseDisplay(d);
    done = true;
    waker.wake();
  });
  WindowOptions options;
  options.title = "Brisklane key burst test";
  std::shared_ptr<Program> kept_program;
  const auto ran = run_framework(options, [&](FrameHost& host) {
    auto program = start_program(host, folders);
    kept_program = program;
    waker.attach(host);
    shown = reinterpret_cast<GLFWwindow*>(*host.window_handle());
    AppHooks hooks;
    hooks.prepare_fonts = [program] { return prepare_fonts(program->app); };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [&, program](FrameHost&) {
      App& app = program->app;
      if (open_notes.exchange(false)) open_editor(app, {}, notes, "notes.txt", notes, std::nullopt);
      frame_ui(app);
      field_has_keys = app.dialog.has_value() && text_field_focused();
      const auto& editor = app.features.editor->state;
      editor_has_keys = editor && editor->content == EditorContent::Loaded && editor->area.focused;
      editor_size = editor ? editor->buffer.size() : 0;
      if (done) glfwSetWindowShouldClose(shown, GLFW_TRUE);
    };
    return hooks;
  });
  waker.detach();
  done = true;
  typist.join();
  if (!ran) return std::nullopt;
  if (kept_program && kept_program->app.features.editor->state) {
    const std::string text = kept_program->app.features.editor->state->buffer.str();
    text.copy(got.into_the_editor, sizeof got.into_the_editor - 1);
  }
  return got;
}

// A worker a window shows: started on the UI thread with the loop idle, then seen in a drawn
// frame. One case at a time, each given 60 s.
struct ShownWork {
  const char* name;
  std::function<void(App&)> start;
  std::function<bool(const App&)> shown;
};
constexpr std::size_t MAX_WORK = 8;
using WorkShown = std::array<bool, MAX_WORK>;

std::optional<WorkShown> results_drawn_while_idle(TempDir& dir, const std::vector<ShownWork>& work) {
  ProgramFolders folders = program_folders(dir);
  WorkShown drawn{};
  std::atomic<std::size_t> current{0};
  std::atomic<FrameHost*> shown_host{nullptr};
  std::thread timer([&] {
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (wait_until([&] { return current > i; })) continue;
      std::size_t late = i;
      current.compare_exchange_strong(late, i + 1);  // not shown in time: the next one
      if (FrameHost* host = shown_host) host->repaint_now();
    }
  });
  WindowOptions options;
  options.title = "Brisklane worker results test";
  std::optional<std::size_t> started;  // UI thread only
  const auto ran = run_framework(options, [&](FrameHost& host) {
    auto program = start_program(host, folders);
    shown_host = &host;
    AppHooks hooks;
    hooks.prepare_fonts = [program] { return prepare_fonts(program->app); };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [&, program](FrameHost& shown) {
      App& app = program->app;
      frame_ui(app);
      for (std::size_t i = current; i < work.size(); i = current) {
        if (started != i) {
          started = i;
          work[i].start(app);
          break;
        }
        if (!work[i].shown(app)) break;
        drawn[i] = true;
        current.compare_exchange_strong(i, i + 1);
      }
      if (current >= work.size()) glfwSetWindowShouldClose(reinterpret_cast<GLFWwindow*>(*shown.window_handle()), GLFW_TRUE);
    };
    return hooks;
  });
  current = work.size();
  timer.join();
  return ran ? std::optional(drawn) : std::nullopt;
}

// Asks the shown window for a frame, as a worker's result does.
void wake(const std::atomic<FrameHost*>& shown_host) {
  if (FrameHost* host = shown_host) host->repaint_now();
}

// The editor open on a server file's copy (and a short message shown and closed when asked),
// then the copy's send-back refused while the loop is idle, with the loop's settling frames
// spent by other windows: whether the box drawn in the last frame before the loop fell quiet
// held all its contents.
struct BoxDrawn {
  bool shown = false;
  bool whole = false;
};

std::optional<BoxDrawn> refusal_over_the_editor(TempDir& dir, bool message_before) {
  ProgramFolders folders = program_folders(dir);
  const std::string copy = dir.write("left/notes.txt", "edited here\n").string();
  std::atomic<int> frames{0};
  std::atomic<bool> in_frame{false};
  std::atomic<bool> loaded{false}, close_first{false}, refuse{false}, refused{false}, done{false};
  std::atomic<FrameHost*> shown_host{nullptr};
  BoxDrawn last;  // UI thread only until the loop has ended
  int settled_before = 0;
  std::thread timer([&] {
    wait_until([&] { return loaded.load(); }, 30s);
    wait_quiet(frames, &in_frame);
    close_first = true;  // the box's window was drawn before, at its first message's size
    wake(shown_host);
    wait_quiet(frames, &in_frame);
    refuse = true;
    wake(shown_host);
    wait_until([&] { return refused.load(); }, 30s);
    wait_quiet(frames, &in_frame);
    done = true;
    wake(shown_host);
  });
  WindowOptions options;
  options.title = "Brisklane refusal box test";
  const auto ran = run_framework(options, [&](FrameHost& host) {
    auto program = start_program(host, folders);
    shown_host = &host;
    RemoteOrigin origin{.params = {.host = "127.0.0.1", .port = 21}, .remote_path = "/srv/notes.txt", .side = Side::Right};
    open_editor(program->app, {.kind = EditOrigin::Kind::Remote, .remote = origin}, copy, "notes.txt",
                "ftp://127.0.0.1/srv/notes.txt", std::nullopt);
    if (message_before) show_message_dialog(program->app, "Note", "A short one.");
    AppHooks hooks;
    hooks.prepare_fonts = [program, &frames, &in_frame] {
      in_frame = true;
      ++frames;
      return prepare_fonts(program->app);
    };
    hooks.frame_done = [&in_frame](const FrameDone&) { in_frame = false; };
    hooks.logic = [&, program, origin](FrameHost&) {
      App& app = program->app;
      frame_logic(app);
      if (close_first && !refuse) app.dialog.reset();
      // Other windows still settle over the frames before and after: the box opens with the
      // loop's settling frames spent.
      if (refuse && !refused && app.features.editor->state && ++settled_before > 4) {
        refused = true;
        finish_send_back(app, SentBack{app.features.editor->state->text_id, origin}, copy,
                         fail("notes.txt is a link on the server: sending the copy back would replace the link "
                              "with a plain file, so nothing was sent."));
      }
    };
    hooks.ui = [&, program](FrameHost& shown) {
      App& app = program->app;
      if (done) return glfwSetWindowShouldClose(reinterpret_cast<GLFWwindow*>(*shown.window_handle()), GLFW_TRUE);
      frame_ui(app);
      if (refuse && settled_before <= 6) {
        ask_for_settling_frame();
        settled_before += refused;
      }
      loaded = app.features.editor->state && app.features.editor->state->content == EditorContent::Loaded;
      for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || !std::strstr(w->Name, "###dialog_message") || !refused) continue;
        const ImVec2 start = w->DC.CursorStartPos;
        const float need_w = std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - start.x;
        const float need_h = std::max(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - start.y;
        last.shown = !w->Hidden;
        last.whole = need_w <= w->Size.x - 2 * w->WindowPadding.x + 1 && need_h <= w->Size.y - 2 * w->WindowPadding.y + 1;
      }
    };
    return hooks;
  });
  done = true;
  timer.join();
  return ran ? std::optional(last) : std::nullopt;
}

// What became of each of the first frames of a window.
struct FirstFrames {
  static constexpr int COUNT = 8;
  int done = 0;
  bool drawn[COUNT] = {};
  bool settled[COUNT] = {};
};

// A window whose first three frames and sixth leave something to finish (as a window measuring
// itself or a font the atlas lacked do); none when it did not run.
std::optional<FirstFrames> first_frames_of_a_settling_window() {
  FirstFrames out;
  const auto ran = run_framework(WindowOptions{}, [&](FrameHost&) {
    AppHooks hooks;
    hooks.ui = [&](FrameHost&) {
      ImGui::Begin("settling");
      ImGui::Text("frame %d", out.done);  // every frame has something new to draw
      ImGui::End();
      if (out.done < 3 || out.done == 5) ask_for_settling_frame();
    };
    hooks.frame_done = [&](const FrameDone& frame) {
      if (out.done >= FirstFrames::COUNT) return;
      out.drawn[out.done] = frame.drawn;
      out.settled[out.done] = frame.settled;
      ++out.done;
    };
    return hooks;
  }, RunLimits{FirstFrames::COUNT, ""});
  if (!ran || out.done != FirstFrames::COUNT) return std::nullopt;
  return out;
}

// Whether the host said the window was hidden, frame by frame, while the window manager's state
// for it went iconic in the fourth frame and normal again in the twelfth (as a window manager
// sets it, by the window's WM_STATE); none when it did not run.
struct HiddenFrames {
  static constexpr int COUNT = 20;
  int done = 0;
  bool hidden[COUNT] = {};
};
std::optional<HiddenFrames> hidden_as_the_window_manager_says() {
  HiddenFrames out;
  const auto ran = run_framework(WindowOptions{}, [&](FrameHost&) {
    AppHooks hooks;
    hooks.ui = [&](FrameHost& host) {
      const int frame = out.done;
      if (frame >= HiddenFrames::COUNT) return;
      if (frame == 3 || frame == 11) {
        Display* display = glfwGetX11Display();
        const Atom wm_state = XInternAtom(display, "WM_STATE", False);
        const long state[2] = {frame == 3 ? IconicState : NormalState, 0};
        XChangeProperty(display, glfwGetX11Window(glfwGetCurrentContext()), wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XSync(display, False);  // its notice waits in the queue the next frame's poll reads
      }
      out.hidden[out.done++] = host.window_hidden();
      ImGui::Begin("state");
      ImGui::Text("frame %d", frame);
      ImGui::End();
    };
    return hooks;
  }, RunLimits{HiddenFrames::COUNT, ""});
  if (!ran || out.done != HiddenFrames::COUNT) return std::nullopt;
  return out;
}

// The frames run after a burst of wheel notches that reaches the window while a frame is under
// way (as a wheel turned fast meets a slow frame), and how far the list scrolled by them, in
// notches; none when the window did not run or never came quiet.
struct WheelBurst {
  int frames = -1;
  float notches_scrolled = 0;
};
std::optional<WheelBurst> frames_after_a_wheel_burst(int notches) {
  enum Phase : int { Settling, Asked, InFrame, Sent, Counting, Done };
  std::atomic<int> phase{Settling}, frames{0};
  std::atomic<bool> hovered{false};
  std::atomic<FrameHost*> shown_host{nullptr};
  std::atomic<GLFWwindow*> shown{nullptr};
  WheelBurst out;  // UI thread only until the loop has ended
  float step = 0, scroll_before = 0;
  bool quiet = true;
  std::thread wheel([&] {
    wait_until([&] { return shown.load() != nullptr; });
    Display* d = XOpenDisplay(nullptr);
    GLFWwindow* window = shown;
    if (d && window) {
      const Window to = glfwGetX11Window(window);
      XWarpPointer(d, 0, to, 0, 0, 0, 0, 200, 300);
      XSync(d, False);
      quiet = wait_until([&] { return hovered.load(); }) && wait_quiet(frames);
      phase = Asked;
      wake(shown_host);
      if (quiet && wait_until([&] { return phase == InFrame; })) {
        for (int i = 0; i < notches; ++i)
          for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = d;
            ev.xbutton.window = to;
            ev.xbutton.root = DefaultRootWindow(d);
            ev.xbutton.x = 200;
            ev.xbutton.y = 300;
            ev.xbutton.button = Button5;
            ev.xbutton.same_screen = True;
            XSendEvent(d, to, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
          }
        XSync(d, False);
      }
      phase = Sent;
      quiet = quiet && wait_until([&] { return phase == Counting; }) && wait_quiet(frames);
    }
    if (d) XCloseDisplay(d);
    phase = Done;
    wake(shown_host);
  });
  WindowOptions options;
  options.title = "Brisklane wheel burst test";
  const auto ran = run_framework(options, [&](FrameHost& host) {
    shown_host = &host;
    shown = reinterpret_cast<GLFWwindow*>(*host.window_handle());
    AppHooks hooks;
    hooks.ui = [&](FrameHost&) {
      ++frames;
      ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(500, 600), ImGuiCond_Always);
      ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ImGui::BeginChild("rows");
      for (int i = 0; i < 400; ++i) ImGui::Text("row %d", i);
      hovered = ImGui::IsWindowHovered();
      step = ImFloor(ImMin(5 * ImGui::GetFontSize(), ImGui::GetCurrentWindow()->InnerRect.GetHeight() * 0.67f));
      const float scroll = ImGui::GetScrollY();
      ImGui::EndChild();
      ImGui::End();
      if (phase == Counting) {
        ++out.frames;
        out.notches_scrolled = (scroll - scroll_before) / step;
      }
      if (phase == Asked) {
        // The burst comes while this frame runs; once it has, the loop's own connection holds it.
        phase = InFrame;
        wait_until([&] { return phase == Sent; });
        XSync(glfwGetX11Display(), False);
        scroll_before = scroll;
        out.frames = 0;
        phase = Counting;
      }
      if (phase == Done) glfwSetWindowShouldClose(shown, GLFW_TRUE);
    };
    return hooks;
  });
  phase = Done;
  wheel.join();
  if (!ran || !quiet) return std::nullopt;
  return out;
}

// The program's window on a display whose resources say Xft.dpi 192 (what xrdb would write), as
// its first frames leave it: the zoom it draws at, its inner size and its smallest size.
struct ScaledStart {
  float zoom = 0;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

std::optional<ScaledStart> start_at_content_scale_two(TempDir& dir, const char* screen) {
  PrivateDisplay display{dir.str() + "/xvfb.log", screen};
  if (!display.ready) return std::nullopt;
  if (Display* d = XOpenDisplay(nullptr)) {
    const char resources[] = "Xft.dpi:\t192\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    XSync(d, False);
    XCloseDisplay(d);
  }
  ProgramFolders folders = program_folders(dir);
  WindowOptions options;
  const auto [width, height] = effective_window_size(folders.config);
  options.width = width;
  options.height = height;
  ScaledStart seen;
  int frames = 0;
  const auto ran = run_framework(options, [&](FrameHost& host) {
    auto program = start_program(host, folders);
    AppHooks hooks;
    hooks.prepare_fonts = [program] { return prepare_fonts(program->app); };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [program, &seen, &frames](FrameHost& shown) {
      frame_ui(program->app);
      auto* window = reinterpret_cast<GLFWwindow*>(*shown.window_handle());
      seen.zoom = pt(1);
      glfwGetWindowSize(window, &seen.width, &seen.height);
      XSizeHints hints{};
      long supplied = 0;
      XGetWMNormalHints(glfwGetX11Display(), glfwGetX11Window(window), &hints, &supplied);
      seen.min_width = hints.min_width;
      seen.min_height = hints.min_height;
      if (++frames == 6) glfwSetWindowShouldClose(window, GLFW_TRUE);
      shown.repaint_now();
    };
    return hooks;
  });
  if (!ran) return std::nullopt;
  return seen;
}

}  // namespace

// With the display's scale at 2, everything is drawn twice as large and the window, counted in
// logical pixels, still fits the screen, its smallest size too.
TEST(FrameLoop, AContentScaleOfTwoDoublesTheZoomAndTheWindowFitsTheScreen) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  struct Screen {
    const char* mode;
    int width, height;
  } screens[] = {{"1440x900x24", 1440, 900}, {"2560x1440x24", 2560, 1440}};
  for (const Screen& screen : screens) {
    TempDir dir;
    const auto start =
        in_child<std::optional<ScaledStart>>([&] { return start_at_content_scale_two(dir, screen.mode); });
    ASSERT_TRUE(start && *start) << screen.mode;
    const ScaledStart& s = **start;
    EXPECT_FLOAT_EQ(s.zoom, 2) << screen.mode;
    EXPECT_LE(s.width, screen.width) << screen.mode;
    EXPECT_LE(s.height, screen.height) << screen.mode;
    EXPECT_LE(s.min_width, screen.width) << screen.mode;
    EXPECT_LE(s.min_height, screen.height) << screen.mode;
    EXPECT_GE(s.width, 1400) << screen.mode << ": as large as the screen allows";
  }
}

// The logic asks every frame whether the window is hidden; the host answers from the window
// manager's notices, without asking the server.
TEST(FrameLoop, TheWindowIsHiddenWhileTheWindowManagerHasItIconic) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  const auto frames = in_child<std::optional<HiddenFrames>>(hidden_as_the_window_manager_says);
  ASSERT_TRUE(frames) << "the child ended without its frames";
  ASSERT_TRUE(*frames) << "the window did not run its frames";
  for (int frame = 0; frame < HiddenFrames::COUNT; ++frame)
    if (frame != 3 && frame != 11) {  // asked before or after the frame's poll read the notice
      EXPECT_EQ((*frames)->hidden[frame], frame > 3 && frame < 11) << "frame " << frame;
    }
}

// Until a frame has reached the window, one that leaves something for the next to finish is not
// drawn: the window first shows a whole frame. Once one has, such frames are drawn as any other.
TEST(FrameLoop, TheFirstFramesThatLeaveSomethingToFinishAreNotDrawn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  const auto frames = in_child<std::optional<FirstFrames>>(first_frames_of_a_settling_window);
  ASSERT_TRUE(frames) << "the child ended without its frames";
  ASSERT_TRUE(*frames) << "the window did not run its frames";
  const bool drawn[FirstFrames::COUNT] = {false, false, false, true, true, true, true, true};
  const bool settled[FirstFrames::COUNT] = {false, false, false, true, true, false, true, true};
  for (int i = 0; i < FirstFrames::COUNT; ++i) {
    EXPECT_EQ((*frames)->drawn[i], drawn[i]) << "frame " << i + 1;
    EXPECT_EQ((*frames)->settled[i], settled[i]) << "frame " << i + 1;
  }
}

// Each frame draws only what changed into the frame it keeps: after a scene that moved, its last
// frame shows the same pixels as the scene drawn whole.
TEST(FrameLoop, AFrameDrawnInPartsShowsWhatAWholeOneShows) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  const std::string moved = (dir.path() / "moved.png").string(), held = (dir.path() / "held.png").string();
  constexpr int FRAMES = 40;
  ASSERT_EQ(in_child<int>([&] { return int(last_frame_of(moved, FRAMES, false)); }), 1);
  ASSERT_EQ(in_child<int>([&] { return int(last_frame_of(held, FRAMES, true)); }), 1);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0, n = 0;
  unsigned char* a = stbi_load(moved.c_str(), &w1, &h1, &n, 4);
  unsigned char* b = stbi_load(held.c_str(), &w2, &h2, &n, 4);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < std::size_t(w1) * h1 * 4; i += 4) differ += std::memcmp(a + i, b + i, 4) != 0;
  stbi_image_free(a);
  stbi_image_free(b);
  EXPECT_EQ(differ, 0u) << "pixels that differ";

}

// Wheel notches that come faster than the display refreshes are drawn in one frame, and a turn
// of the wheel owes no frame after it: ImGui scrolls in the frame that reads the wheel.
TEST(FrameLoop, ABurstOfWheelNotchesIsDrawnInOneFrame) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  // A display of its own: another test's pointer moves over the window draw frames.
  constexpr int NOTCHES = 6;
  const auto burst = in_child<std::optional<WheelBurst>>([&]() -> std::optional<WheelBurst> {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    if (!display.ready) return std::nullopt;
    return frames_after_a_wheel_burst(NOTCHES);
  });
  ASSERT_TRUE(burst) << "the child ended without its count";
  ASSERT_TRUE(*burst) << "no display of its own, or the window never came quiet";
  EXPECT_EQ((*burst)->frames, 1) << "frames run for " << NOTCHES << " notches";
  EXPECT_FLOAT_EQ((*burst)->notches_scrolled, NOTCHES);
}

// Closing the window under a copy asks whether to stop it; "stop" cancels it and closes.
TEST(FrameLoop, TheWindowManagersCloseDuringACopyAsksFirst) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  const auto seen = in_child<std::optional<CloseUnderACopy>>([&] {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    return display.ready ? close_during_a_copy(dir) : std::nullopt;
  });
  ASSERT_TRUE(seen && *seen) << "the window did not run";
  EXPECT_TRUE((*seen)->asked) << "closed without a question";
  EXPECT_TRUE((*seen)->closed);
  EXPECT_TRUE((*seen)->target_kept);
}

TEST(FrameLoop, ACopyWaitingOnAConflictDrawsNoFrame) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  // A display of its own: another test's pointer moves over the window draw frames.
  const std::optional<int> frames = in_child<int>([&] {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    return display.ready ? frames_while_a_conflict_waits(dir) : -2;
  });
  ASSERT_TRUE(frames) << "the child ended without its count";
  ASSERT_NE(*frames, -2) << "no display of its own";
  ASSERT_NE(*frames, -1) << "the conflict question never showed";
  EXPECT_EQ(*frames, 0) << "frames drawn in 1.5 s while the question waited";
}

// A worker's look runs the logic alone, and a frame it asks for later is drawn then, not now:
// the empty event that wakes the loop only plans its wait again.
TEST(FrameLoop, AnotherThreadsLooksRunTheLogicWithoutDrawing) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  // A display of its own: another test's pointer moves over the window draw frames.
  const auto looks = in_child<std::optional<Looks>>([&]() -> std::optional<Looks> {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    if (!display.ready) return std::nullopt;
    return frames_while_a_worker_asks_for_looks();
  });
  ASSERT_TRUE(looks) << "the child ended without its counts";
  ASSERT_TRUE(*looks) << "no display of its own, or the window never came quiet";
  EXPECT_EQ((*looks)->frames, 0) << "frames drawn while the looks ran";
  EXPECT_GE((*looks)->logic_steps, 10) << "the logic ran for the looks";
}

// Ctrl+T is read as such whatever the order of the releases and the gaps between the events,
// so whatever frames read them; a T pressed before Ctrl stays a plain T.
TEST(FrameLoop, ALetterPressedUnderCtrlIsCtrlLetterWhateverTheOrderAndGaps) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  const KeySym ctrl = XK_Control_L, t = XK_t;
  const std::vector<KeyOrder> orders = {
      {"Ctrl+ T+ T- Ctrl-", {{ctrl, true, 0}, {t, true, 0}, {t, false, 0}, {ctrl, false, 0}}, true},
      {"Ctrl+ T+ Ctrl- T-", {{ctrl, true, 0}, {t, true, 0}, {ctrl, false, 0}, {t, false, 0}}, true},
      {"Ctrl+ T+ Ctrl- T-, 30 ms apart", {{ctrl, true, 0}, {t, true, 30}, {ctrl, false, 30}, {t, false, 30}}, true},
      {"Ctrl+, 30 ms, T+ Ctrl- together", {{ctrl, true, 0}, {t, true, 30}, {ctrl, false, 0}, {t, false, 30}}, true},
      {"Ctrl+ T+, 30 ms, Ctrl- T- together", {{ctrl, true, 0}, {t, true, 0}, {ctrl, false, 30}, {t, false, 0}}, true},
      {"Ctrl+, 30 ms, T+ T- Ctrl- together", {{ctrl, true, 0}, {t, true, 30}, {t, false, 0}, {ctrl, false, 0}}, true},
      {"T+ Ctrl+ T- Ctrl-", {{t, true, 0}, {ctrl, true, 0}, {t, false, 0}, {ctrl, false, 0}}, false},
  };
  // A display of its own: on the shared one, another test's pointer moves take the focus from
  // the window between a press and its release, and a window losing the focus lets go its keys.
  TempDir dir;
  const auto counts = in_child<std::optional<OrderCounts>>([&]() -> std::optional<OrderCounts> {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    if (!display.ready) return std::nullopt;
    return counts_of_key_orders(orders);
  });
  ASSERT_TRUE(counts) << "the child ended without its counts";
  ASSERT_TRUE(*counts) << "no display of its own, or the window did not run";
  for (std::size_t row = 0; row < orders.size(); ++row) {
    const KeyCounts& got = (**counts)[row];
    const KeyCounts want = orders[row].ctrl_t ? KeyCounts{KEY_ORDER_REPEATS, 0} : KeyCounts{0, KEY_ORDER_REPEATS};
    EXPECT_EQ(got.ctrl_t, want.ctrl_t) << orders[row].name;
    EXPECT_EQ(got.plain_t, want.plain_t) << orders[row].name;
  }
}

// Keys and characters typed in one burst arrive in their order, whatever frames read them:
// the line break and the Backspace where they were typed, and the letters typed right after
// the key that opens a name field in that field.
TEST(FrameLoop, KeysAndCharactersTypedInABurstKeepTheirOrder) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  // A display of its own: another test's pointer moves take the keyboard from the window.
  const auto typed = in_child<std::optional<TypedInBursts>>([&]() -> std::optional<TypedInBursts> {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    if (!display.ready) return std::nullopt;
    return typed_in_bursts(dir);
  });
  ASSERT_TRUE(typed) << "the child ended without its texts";
  ASSERT_TRUE(*typed) << "no display of its own, or the window did not run";
  EXPECT_STREQ((*typed)->right_after_f7, "abc");
  EXPECT_STREQ((*typed)->into_the_field, "xz");
  EXPECT_STREQ((*typed)->into_the_editor, "gh\njkabc\n");
}

// Every worker whose results a window shows asks for the frame that draws them: nothing waits
// for the mouse to move.
TEST(FrameLoop, WorkersResultsAreDrawnWithoutInput) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  dir.write("left/a.txt", "a");
  dir.write("left/b.txt", "b");
  dir.write("right/a.txt", "other");
  const std::string left = (dir.path() / "left").string(), clip = (dir.path() / "clip.mp4").string();
  const ProcessResult made = run_process({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                          "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264", clip});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const ClosedPort nobody;
  const std::uint16_t closed_port = nobody.port();
  const std::vector<ShownWork> work = {
      {"search",
       [](App& app) {
         open_search(app);
         app.features.search->state->mask_text = "*.txt";
         SearchRequests requests;
         requests.start = true;
         carry_out_search_requests(app, std::move(requests));
       },
       [](const App& app) {
         return app.features.search->state && !app.features.search->state->running && app.features.search->state->results.size() == 2;
       }},
      {"compare", [](App& app) { open_compare(app); },
       [](const App& app) {
         return app.features.compare->state && !app.features.compare->state->scanning && app.features.compare->state->entries.size() == 2;
       }},
      {"disk usage", [left](App& app) { start_disk_usage_scan(app, left); },
       [](const App& app) { return app.features.disk_usage->state && !app.features.disk_usage->state->scanning; }},
      {"connection attempt",
       [closed_port](App& app) {
         open_connection_dialog(app, Side::Right);
         app.features.connection->state->protocol = RemoteProtocol::Ftp;
         app.features.connection->state->host = "127.0.0.1";
         app.features.connection->state->port_text = std::to_string(closed_port);
         apply_connect_requests(app, ConnectRequests{.connect = true});
       },
       [](const App& app) {
         return app.features.connection->state && !app.features.connection->state->connecting && app.features.connection->state->error;
       }},
      {"video probe", [clip](App& app) { compress_video(app, clip); },
       [](const App& app) { return !app.features.video->jobs.empty() && app.features.video->jobs[0].info; }},
  };
  const auto drawn = in_child<std::optional<WorkShown>>([&] { return results_drawn_while_idle(dir, work); });
  ASSERT_TRUE(drawn) << "the child ended without its answers";
  ASSERT_TRUE(*drawn) << "the window did not run";
  for (std::size_t i = 0; i < work.size(); ++i) EXPECT_TRUE((**drawn)[i]) << work[i].name << " never drawn";
}

// A box that opens over the editor while nothing moves is drawn whole in the frames that follow,
// not cut to the size it measured before its contents were laid out.
TEST(FrameLoop, ABoxOpenedOverTheEditorIsDrawnWhole) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  for (const bool message_before : {false, true}) {
    SCOPED_TRACE(message_before ? "its window drawn before for a shorter message" : "its first opening");
    TempDir dir;
    const auto drawn =
        in_child<std::optional<BoxDrawn>>([&] { return refusal_over_the_editor(dir, message_before); });
    ASSERT_TRUE(drawn) << "the child ended without its answer";
    ASSERT_TRUE(*drawn) << "the window did not run";
    EXPECT_TRUE((*drawn)->shown) << "the box was never drawn";
    EXPECT_TRUE((*drawn)->whole) << "the last frame drew the box cut";
  }
}

}  // namespace bl
