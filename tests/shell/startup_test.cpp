#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/process.h"
#include "shell/shell.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace {

const std::string program = std::string(BL_TEST_BINARY_DIR) + "/src/shell/brisklane";
const std::string screenshot = std::string(BL_TEST_BINARY_DIR) + "/src/shell/brisklane_screenshot";

// Mesa's driver is unloaded before the leak check runs, so its allocations show up as leaks
// of an unknown module that no suppression can name; leaks of our code are checked in-process.
const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

TEST(StartPath, FirstExistingArgumentWins) {
  TempDir dir;
  const auto folder = dir.mkdir("folder").string();
  const auto file = dir.write("file.txt", "x").string();
  const auto other = dir.mkdir("other").string();
  const auto missing = (dir.path() / "missing").string();
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "broken");
  const auto broken = (dir.path() / "broken").string();

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> start;
  } cases[] = {
      {{"brisklane"}, std::nullopt},
      {{}, std::nullopt},
      {{"brisklane", missing, folder, other}, folder},
      {{"brisklane", file, folder}, file},
      {{"brisklane", "", broken, other}, other},
      {{"brisklane", missing, broken}, std::nullopt},
      // The program's own name is never a candidate.
      {{folder}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_start_path(c.args), c.start);
}

TEST(StartPath, RelativeArgumentIsKeptAsWritten) {
  TempDir dir;
  dir.mkdir("sub");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(pick_start_path({"brisklane", "./sub/"}), "./sub/");
  std::filesystem::current_path(previous);
}

TEST(AppIcon, DecodesTo256SquareRgba) {
  const auto icon = app_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_EQ(icon->pixels.size(), 256u * 256u * 4u);
}

TEST(Program, WithoutDisplayExitsOneWithAnErrorLine) {
  TempDir home;
  const auto result = run_process({program}, {"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + home.str(),
                                              "XDG_CONFIG_HOME=" + home.str() + "/config"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with("Error: ")) << result.err;
  EXPECT_EQ(result.err.back(), '\n');
}

TEST(Program, SmallWindowSizeStillOpensAtTheMinimumAndExitSavesTheConfiguration) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir home;
  const auto config_dir = home.mkdir("config/brisklane");
  const auto shown = home.mkdir("shown").string();
  home.write("config/brisklane/config.json", R"({"theme": "Dark", "window_size": [100.0, 100.0], "left_path": ")" +
                                                 shown + R"(", "right_path": ")" + home.str() + R"(/gone"})");
  const auto png = (home.path() / "shot.png").string();
  const auto result = run_process({screenshot, "--frames", "3", "--out", png},
                                  {"HOME=" + home.str(), "XDG_CONFIG_HOME=" + home.str() + "/config",
                                   "XDG_DATA_HOME=" + home.str() + "/data", "XDG_CACHE_HOME=" + home.str() + "/cache",
                                   no_leak_check});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  int w = 0, h = 0, n = 0;
  ASSERT_TRUE(stbi_info(png.c_str(), &w, &h, &n)) << "no screenshot written";
  EXPECT_GE(w, 760);
  EXPECT_GE(h, 480);
  // The window drew the interface, not only its clear colour.
  unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 4);
  ASSERT_NE(pixels, nullptr);
  std::set<std::uint32_t> colours;
  for (int i = 0; i < w * h; ++i) colours.insert(std::uint32_t(pixels[i * 4]) << 16 | pixels[i * 4 + 1] << 8 | pixels[i * 4 + 2]);
  stbi_image_free(pixels);
  EXPECT_GT(colours.size(), 16u);
  // The exit hook writes the configuration back as pretty JSON.
  const std::string saved = read_file(config_dir / "config.json");
  EXPECT_NE(saved.find("\"window_size\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n  \"theme\": \"Dark\""), std::string::npos) << saved;
  // Both panes' folders as the application opened them: the saved one, and home for a gone one.
  EXPECT_NE(saved.find("\"left_path\": \"" + shown + "\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"right_path\": \"" + home.str() + "\""), std::string::npos) << saved;
}

TEST(Program, StartsWithoutTheLibrariesOfTheDecodersItLoadsOnFirstUse) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir home;
  const std::string empty = home.mkdir("empty").string();
  ChildSpec spec{.argv = {program, empty},
                 .env_changes = {"HOME=" + home.str(), "XDG_CONFIG_HOME=" + home.str() + "/config",
                                 "XDG_DATA_HOME=" + home.str() + "/data", "XDG_CACHE_HOME=" + home.str() + "/cache",
                                 no_leak_check}};
  const Result<pid_t> pid = spawn_child(spec);
  ASSERT_TRUE(pid) << pid.error();
  // Up once the GL driver is in: every library linked to the program is loaded before that.
  const auto maps = "/proc/" + std::to_string(*pid) + "/maps";
  std::string mapped;
  wait_until([&] {
    mapped = read_file(maps);
    return mapped.find("_dri.so") != std::string::npos;
  });
  kill_child(*pid);
  ASSERT_NE(mapped.find("_dri.so"), std::string::npos) << "the window never opened";
  for (const char* later : {"libpoppler", "librsvg", "libcairo", "libpango"}) EXPECT_EQ(mapped.find(later), std::string::npos) << later;
}

}  // namespace

// The loop waits for the earliest delayed repaint and paces to the display's refresh its own
// continuous frames, another thread's requests, owed frames and input: input after a quiet spell
// is drawn at once, input right after a frame waits for the next refresh.
TEST(FrameLoop, PlansItsWaitWithoutSpinning) {
  using namespace std::chrono_literals;
  const LoopClock::time_point now{10s};
  struct Case {
    const char* name;
    LoopWake wake;
    LoopWait::Kind kind;
    LoopClock::time_point until;
  } cases[] = {
      {"idle", {}, LoopWait::Kind::Forever, {}},
      {"delayed repaint waits for its time", {.deadline = now + 30s}, LoopWait::Kind::Until, now + 30s},
      {"a deadline passed draws", {.deadline = now - 1ms}, LoopWait::Kind::Poll, {}},
      {"a frame held back runs at once", {.frame_at_once = true, .last_frame = now}, LoopWait::Kind::Poll, {}},
      {"an owed frame long after a frame", {.frames_owed = true, .deadline = now + 30s}, LoopWait::Kind::Poll, {}},
      {"an owed frame right after a frame", {.frames_owed = true, .last_frame = now - 5ms}, LoopWait::Kind::Until,
       now - 5ms + FRAME_INTERVAL},
      {"input after a quiet spell", {.input = true, .last_frame = now - 1s}, LoopWait::Kind::Poll, {}},
      {"input right after a frame", {.input = true, .last_frame = now - 5ms}, LoopWait::Kind::Until,
       now - 5ms + FRAME_INTERVAL},
      {"another thread's request is paced", {.repaint_now = true, .last_frame = now}, LoopWait::Kind::Until,
       now + FRAME_INTERVAL},
      {"another thread's request long after a frame", {.repaint_now = true, .last_frame = now - 1s},
       LoopWait::Kind::Poll, {}},
      {"continuous is paced", {.continuous = true, .last_frame = now}, LoopWait::Kind::Until, now + FRAME_INTERVAL},
      {"continuous after a long frame", {.continuous = true, .last_frame = now - 1s}, LoopWait::Kind::Poll, {}},
      {"the earlier of pace and deadline",
       {.continuous = true, .deadline = now + 5ms, .last_frame = now},
       LoopWait::Kind::Until,
       now + 5ms},
  };
  for (const Case& c : cases) {
    const LoopWait got = plan_wait(c.wake, now);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    if (c.kind == LoopWait::Kind::Until) { EXPECT_EQ(got.until, c.until) << c.name; }
  }
}

// After the frame that reads input comes one to settle it, except after a wake that only
// releases keys or turns the wheel; a wake without input, and a settle frame without new input,
// owe nothing more. A click that came whole is read over two frames and shown in a third.
TEST(FrameLoop, OwesASettlingFrameExceptForAKeyRelease) {
  struct Case {
    const char* name;
    int owed;
    WakeInput input;
    int expected;
  } cases[] = {
      {"a request or a delayed repaint draws one frame", 0, {}, 0},
      {"a key press", 0, {.key_press = true}, 1},
      {"a key release alone", 0, {.key_release = true}, 0},
      {"a key release with the pointer moving", 0, {.key_release = true, .other = true}, 1},
      {"a press and its release in one batch", 0, {.key_press = true, .key_release = true}, 1},
      {"a settling frame with nothing new", 1, {}, 0},
      {"a press while settling", 1, {.key_press = true}, 1},
      {"a release while settling", 1, {.key_release = true}, 0},
      {"a button pressed or released", 0, {.other = true}, 1},
      {"the wheel turned", 0, {.wheel = true}, 0},
      {"the wheel turned while the pointer moved", 0, {.wheel = true, .other = true}, 1},
      {"a click pressed and released within one wait", 0, {.other = true, .whole_click = true}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(frames_owed_after(c.owed, c.input), c.expected) << c.name;
}

}  // namespace bl
