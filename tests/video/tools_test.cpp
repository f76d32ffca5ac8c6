#include <gtest/gtest.h>

#include "fake_tools.h"
#include "support/temp_dir.h"
#include "video/video.h"

namespace bl {
namespace {

TEST(VideoTools, PathOrderSkipsFoldersAndRelativeEntries) {
  TempDir a, b, c;
  a.mkdir("ffmpeg");  // a folder of that name is no tool
  const std::string in_b = write_script(b, "ffmpeg", "exit 0\n");
  write_script(c, "ffmpeg", "exit 0\n");
  {
    ScopedEnv path("PATH", a.str() + ":relative:" + b.str() + ":" + c.str());
    EXPECT_EQ(find_video_tool("ffmpeg"), in_b);
  }
  {
    // A relative entry is never searched, even when the working folder holds the tool.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(b.path());
    ScopedEnv path("PATH", ".:" + a.str());
    EXPECT_EQ(find_video_tool("ffmpeg"), std::nullopt);
    std::filesystem::current_path(cwd);
  }
  ScopedEnv none("PATH", std::nullopt);
  EXPECT_EQ(find_video_tool("ffmpeg"), std::nullopt);
}

TEST(VideoTools, CaptureKeepsStderrOfAFailingRunAndNeverDeadlocks) {
  TempDir dir;
  const std::string failing = write_script(dir, "fails", "printf 'bad input\\n' >&2\nprintf 'caf\\351' \nexit 1\n");
  Result<ToolOutput> out = run_tool_capture(failing, {});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->err, "bad input\n");
  EXPECT_EQ(out->out, "caf\xEF\xBF\xBD");  // invalid UTF-8 replaced

  // 1 MiB on each pipe: neither may fill up while the other is read.
  const std::string loud =
      write_script(dir, "loud", "head -c 1048576 /dev/zero | tr '\\0' e >&2\nhead -c 1048576 /dev/zero | tr '\\0' o\n");
  out = run_tool_capture(loud, {});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out.size(), 1048576u);
  EXPECT_EQ(out->err.size(), 1048576u);

  EXPECT_FALSE(run_tool_capture((dir.path() / "missing").string(), {}));
}

TEST(VideoTools, ArgumentsArePassedOneByOne) {
  TempDir dir;
  const std::string echo = write_script(dir, "echo_args", "for a; do printf '[%s]' \"$a\"; done\n");
  Result<ToolOutput> out = run_tool_capture(echo, {"a b", "$(touch x)", "*", ""});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "[a b][$(touch x)][*][]");
}

}  // namespace
}  // namespace bl
