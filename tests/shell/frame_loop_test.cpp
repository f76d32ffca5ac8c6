// The real frame loop under Xvfb with the program's own steps: the frames it draws while
// nothing moves. Run in a child process, whose Mesa allocations would read as leaks here.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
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

// Until no frame has started for 500 ms; false after 5 s of frames.
bool wait_quiet(const std::atomic<int>& frames) {
  int last = frames;
  auto quiet_since = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(50ms);
    const auto now = std::chrono::steady_clock::now();
    if (frames != last) {
      last = frames;
      quiet_since = now;
    } else if (now - quiet_since >= 500ms) {
      return true;
    }
  }
  return false;
}

// Runs `measure` in a child process, whose Mesa allocations would read as leaks here, and hands
// back what it returned; none when the child ended without it.
template <class T>
std::optional<T> in_child(const std::function<T()>& measure) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe_ends[0]);
    const T got = measure();
    (void)!::write(pipe_ends[1], &got, sizeof got);
    ::_exit(0);  // no leak check of Mesa's allocations; a blocked worker goes with the process
  }
  ::close(pipe_ends[1]);
  T got{};
  const auto read = ::read(pipe_ends[0], &got, sizeof got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (read != static_cast<ssize_t>(sizeof got)) return std::nullopt;
  return got;
}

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
    for (int i = 0; i < 2000 && !shown_host; ++i) std::this_thread::sleep_for(10ms);
    FrameHost* host = shown_host;
    // Other windows on the display (parallel tests) may take the focus meanwhile, which draws: a
    // few tries at the span. A loop that draws for the looks draws in every try.
    for (int attempt = 0; host && attempt < 5 && (!looks || looks->frames != 0); ++attempt) {
      if (!wait_quiet(frames)) continue;
      const Looks before{frames, logic_steps};
      host->repaint_after(60s);
      for (int i = 0; i < 50; ++i) {
        host->check_after(1ms);  // as the folder watcher does for each change it records
        std::this_thread::sleep_for(20ms);
      }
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

}  // namespace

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

TEST(FrameLoop, ACopyWaitingOnAConflictDrawsNoFrame) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  const std::optional<int> frames = in_child<int>([&] { return frames_while_a_conflict_waits(dir); });
  ASSERT_TRUE(frames) << "the child ended without its count";
  ASSERT_NE(*frames, -1) << "the conflict question never showed";
  EXPECT_EQ(*frames, 0) << "frames drawn in 1.5 s while the question waited";
}

// A worker's look runs the logic alone, and a frame it asks for later is drawn then, not now:
// the empty event that wakes the loop only plans its wait again.
TEST(FrameLoop, AnotherThreadsLooksRunTheLogicWithoutDrawing) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  const auto looks = in_child<std::optional<Looks>>(frames_while_a_worker_asks_for_looks);
  ASSERT_TRUE(looks) << "the child ended without its counts";
  ASSERT_TRUE(*looks) << "the window never came quiet";
  EXPECT_EQ((*looks)->frames, 0) << "frames drawn while the looks ran";
  EXPECT_GE((*looks)->logic_steps, 10) << "the logic ran for the looks";
}

}  // namespace bl
