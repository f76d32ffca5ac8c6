// The real frame loop under Xvfb with the program's own steps: the frames it draws while
// nothing moves. Run in a child process, whose Mesa allocations would read as leaks here.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app.h"
#include "shell/gl_textures.h"
#include "shell/shell.h"
#include "support/temp_dir.h"

namespace bl {

namespace {

using namespace std::chrono_literals;

struct Program {
  GlTextureFactory textures;
  App app;
};

// Copies a file onto one of the same name and counts the frames drawn while the question
// waits: from half a second after it was first drawn, for 1.5 s. -1 when it was never asked.
int frames_while_a_conflict_waits(TempDir& dir) {
  const std::string left = dir.mkdir("left").string(), right = dir.mkdir("right").string();
  dir.write("left/a.txt", "new");
  dir.write("right/a.txt", "old");
  const UserFolders folders{dir.mkdir("home").string(), dir.mkdir("config").string(), dir.mkdir("data").string(),
                            dir.mkdir("cache").string(), std::nullopt};
  AppConfig config = default_config(folders);
  config.hide_about_on_startup = true;
  config.left_path = left;
  config.right_path = right;

  std::atomic<int> frames{0};
  std::atomic<bool> asked{false}, counted{false};
  std::atomic<FrameHost*> shown_host{nullptr};
  int waiting_frames = -1;
  std::thread counter([&] {
    for (int i = 0; i < 2000 && !asked; ++i) std::this_thread::sleep_for(10ms);
    if (asked) {
      // Workers started with the window (icons, sizes, listings) may each still ask for a frame,
      // late on a loaded machine: the loop is given five tries at a 1.5 s span without a frame,
      // each after 500 ms of quiet. A loop that spins is never that quiet and fails every try.
      for (int attempt = 0; attempt < 5 && waiting_frames != 0; ++attempt) {
        int last = frames;
        auto quiet_since = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
          std::this_thread::sleep_for(50ms);
          const auto now = std::chrono::steady_clock::now();
          if (frames != last) {
            last = frames;
            quiet_since = now;
          } else if (now - quiet_since >= 500ms) {
            break;
          }
        }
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
    auto program = std::make_shared<Program>();
    AppContext context;
    context.host = &host;
    context.textures = &program->textures;
    context.store.folders = folders;
    program->app = create_app(std::move(context), std::move(config), std::nullopt);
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

}  // namespace

TEST(FrameLoop, ACopyWaitingOnAConflictDrawsNoFrame) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    const int frames = frames_while_a_conflict_waits(dir);
    (void)!::write(pipe_ends[1], &frames, sizeof frames);
    ::_exit(0);  // no leak check of Mesa's allocations; the blocked worker goes with the process
  }
  ::close(pipe_ends[1]);
  int frames = -2;
  const auto got = ::read(pipe_ends[0], &frames, sizeof frames);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof frames)) << "the child ended without its count";
  ASSERT_NE(frames, -1) << "the conflict question never showed";
  EXPECT_EQ(frames, 0) << "frames drawn in 1.5 s while the question waited";
}

}  // namespace bl
