/*
 * Checks how compress_output_name derives a free output path from a probed source and the chosen
 * settings. The name joins the source's stem, the codec, the output height and the container's
 * extension. It goes beside the source or into a usable output folder, and names already taken
 * lead to numbered ones until the numbers run out.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.h"
#include "video/video.h"

namespace bl {
namespace {

// Describes a source inside a subfolder "v". Only the folder is created, not the source file,
// because the name is worked out from the path string and the folder's contents.
struct Source {
  TempDir dir;
  VideoInfo info;
  Source(std::string name = "clip.mov", uint32_t width = 1920, uint32_t height = 1080) {
    info.path = (dir.path() / "v" / name).string();
    dir.mkdir("v");
    info.width = width;
    info.height = height;
  }
  std::string in_v(const std::string& name) const { return (dir.path() / "v" / name).string(); }
};

TEST(OutputName, NameTable) {
  struct Case {
    const char* source;
    uint32_t width, height;
    std::function<void(VideoSettings&)> setup;
    const char* expected;
  };
  // The height is that of the output: a 720-line source with the P1080 preset stays "720p" unless
  // upscale is set, and an unknown size drops that part. Just the last extension is cut, and
  // ".hidden" counts as a stem. A byte that is not valid UTF-8 becomes the replacement character,
  // ef bf bd.
  const std::vector<Case> cases{
      {"clip.mov", 1920, 1080, [](VideoSettings&) {}, "clip_h264_1080p.mp4"},
      {"clip.mov", 1920, 1080, [](VideoSettings& s) { s.resolution = ResolutionPreset::P720; }, "clip_h264_720p.mp4"},
      {"clip.mov", 1920, 1080,
       [](VideoSettings& s) { s.resolution = ResolutionPreset::P720, s.codec = VideoCodec::H265, s.mkv = true; },
       "clip_h265_720p.mkv"},
      {"clip.mov", 1280, 720, [](VideoSettings& s) { s.resolution = ResolutionPreset::P1080; }, "clip_h264_720p.mp4"},
      {"clip.mov", 1280, 720, [](VideoSettings& s) { s.resolution = ResolutionPreset::P1080, s.upscale = true; },
       "clip_h264_1080p.mp4"},
      {"clip.mov", 0, 0, [](VideoSettings&) {}, "clip_h264.mp4"},
      {"movie.final.mkv", 1920, 1080, [](VideoSettings&) {}, "movie.final_h264_1080p.mp4"},
      {".hidden", 1920, 1080, [](VideoSettings&) {}, ".hidden_h264_1080p.mp4"},
      {"bad\xff.mov", 1920, 1080, [](VideoSettings&) {}, "bad\xef\xbf\xbd_h264_1080p.mp4"},
  };
  for (const Case& c : cases) {
    Source src(c.source, c.width, c.height);
    VideoSettings s;
    c.setup(s);
    EXPECT_EQ(compress_output_name(src.info, s), src.in_v(c.expected)) << c.source;
  }
}

TEST(OutputName, NumbersTakenNamesAndGivesUp) {
  Source src;
  const VideoSettings s;
  src.dir.write("v/clip_h264_1080p.mp4", "");
  EXPECT_EQ(compress_output_name(src.info, s), src.in_v("clip_h264_1080p (1).mp4"));
  src.dir.write("v/clip_h264_1080p (1).mp4", "");
  // A dangling link still names something ffmpeg would write through.
  ASSERT_EQ(::symlink("/nonexistent/target", src.in_v("clip_h264_1080p (2).mp4").c_str()), 0);
  EXPECT_EQ(compress_output_name(src.info, s), src.in_v("clip_h264_1080p (3).mp4"));
  // The plain name, "(1)" and "(2)" are already taken, so this uses up the rest, and the next call
  // has no name to give.
  for (int i = 3; i <= 9999; ++i) src.dir.write("v/clip_h264_1080p (" + std::to_string(i) + ").mp4", "");
  EXPECT_EQ(compress_output_name(src.info, s), std::nullopt);
}

TEST(OutputName, OutputFolder) {
  Source src;
  VideoSettings s;
  s.output_folder = src.dir.mkdir("out").string();
  EXPECT_EQ(compress_output_name(src.info, s), (src.dir.path() / "out" / "clip_h264_1080p.mp4").string());
  // A folder that is missing and a path that is a regular file are both passed over, and the
  // output goes beside the source.
  for (const std::string& ignored : {src.dir.str() + "/missing", src.dir.write("file", "x").string()}) {
    s.output_folder = ignored;
    EXPECT_EQ(compress_output_name(src.info, s), src.in_v("clip_h264_1080p.mp4")) << ignored;
  }
}

TEST(OutputName, BareSourceGivesBareName) {
  VideoInfo info;
  // Without a directory part the result has none either, and with no size set the height is left
  // out.
  info.path = "no-such-clip-here.mov";
  EXPECT_EQ(compress_output_name(info, VideoSettings{}), "no-such-clip-here_h264.mp4");
}

}  // namespace
}  // namespace bl
