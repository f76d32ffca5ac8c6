/*
 * Runs the real ffmpeg and ffprobe from /usr/bin on a small generated clip, so that the built
 * arguments and the probe parser are checked against the actual tools. The clip is probed, the
 * resulting VideoInfo gives both the output name and the encode arguments, and the encoded file is
 * probed again to confirm what was asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"
#include "video/video.h"

namespace bl {
namespace {

// A 2-second 320x240 30 fps clip with AAC audio, made by the real ffmpeg.
struct Clip {
  // Must stay declared before path, whose initializer uses it: members are initialized in
  // declaration order.
  TempDir dir;
  std::string path = (dir.path() / "clip.mp4").string();
  Clip() {
    ProcessResult made = run_process({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=2", "-c:v", "libx264", "-c:a", "aac",
                                      "-shortest", path});
    // ASSERT_EQ cannot be used in a constructor because it returns from the function, so a failed
    // ffmpeg run only records its error text here.
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
};

Result<VideoInfo> probe(const std::string& path) {
  ProcessResult run = run_process({"/usr/bin/ffprobe", "-v", "error", "-show_format", "-show_streams", "-print_format",
                                   "json", path});
  return parse_probe_json(run.out, run.err, path);
}

TEST(RealFfmpeg, ProbesAndEncodesWithTheBuiltArguments) {
  Clip clip;
  Result<VideoInfo> info = probe(clip.path);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 320u);
  EXPECT_EQ(info->height, 240u);
  EXPECT_NEAR(info->fps, 30.0, 0.01);
  EXPECT_EQ(info->audio_codec, "aac");
  EXPECT_NEAR(info->duration, 2.0, 0.1);
  EXPECT_GT(info->size, 0u);

  VideoSettings settings;
  settings.resolution = ResolutionPreset::Custom;
  settings.custom_width = 160;
  settings.speed = SpeedPreset::Fast;
  std::optional<std::string> output = compress_output_name(*info, settings);
  ASSERT_TRUE(output);
  // The name takes the output height, not the width: 240 x 160 / 320 = 120.
  EXPECT_EQ(*output, (clip.dir.path() / "clip_h264_120p.mp4").string());

  std::vector<std::string> argv{"/usr/bin/ffmpeg"};
  for (std::string& arg : build_ffmpeg_args(settings, *info, {}, false, *output)) argv.push_back(std::move(arg));
  ProcessResult encoded = run_process(argv);
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_NE(encoded.out.find("progress=end"), std::string::npos);

  Result<VideoInfo> result = probe(*output);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->video_codec, "h264");
  EXPECT_EQ(result->width, 160u);
  EXPECT_EQ(result->height, 120u);
  EXPECT_EQ(result->audio_codec, "aac");
}

// A file name need not be UTF-8: ffprobe is handed its bytes.
TEST(RealFfmpeg, ProbesAVideoWhoseNameIsNotUtf8) {
  Clip clip;
  const std::string odd = (clip.dir.path() / "vacances \xe9t\xe9.mp4").string();
  std::filesystem::rename(clip.path, odd);
  auto [to, from] = channel<VideoEvent>();
  // The worker is called directly on this thread, so its event is already in the channel when it
  // returns and try_recv needs no wait.
  ffprobe_worker(to, "/usr/bin/ffprobe", odd);
  Received<VideoEvent> got = from.try_recv();
  ASSERT_TRUE(got.has_value());
  const auto* info = std::get_if<VideoEvent::Info>(&got.value->value);
  // The error text is only read when the assertion fails, so a successful probe never reaches this
  // std::get.
  ASSERT_NE(info, nullptr) << std::get<VideoEvent::Error>(got.value->value).text;
  EXPECT_EQ(info->info.width, 320u);
  EXPECT_EQ(info->info.path, odd);
}

}  // namespace
}  // namespace bl
