/*
 * Checks the argument list that build_ffmpeg_args makes from the settings, the source's
 * description, the encoders at hand and the output path; ffmpeg itself is not run. The tests start
 * from hd_source(), change what their case is about and look at the list that comes back. The
 * first test compares the whole list in order, while the later ones use after() and has() to look
 * at the part a setting should change. Tables of cases carry the variants, each with settings and
 * a source of its own.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "video/video.h"

namespace bl {
namespace {

using ::testing::ElementsAreArray;

// The codec is given twice, for the file and for its only track, as a chosen track's codec can
// overrule the file's; cases that need the two to differ set both.
VideoInfo hd_source() {
  VideoInfo info;
  info.path = "/videos/clip.mov";
  info.width = 1920;
  info.height = 1080;
  info.audio_codec = "aac";
  info.audio_tracks = {AudioTrack{"aac", "eng", 2}};
  return info;
}

// The arguments after `option`, `count` of them; empty when the option is absent.
std::vector<std::string> after(const std::vector<std::string>& args, const std::string& option, size_t count = 1) {
  auto it = std::ranges::find(args, option);
  // The distance to the end counts the option itself, so it must be larger than count: an option
  // standing last has distance 1 and gives an empty list. Only the first match is used, so for
  // "-map" this is the video stream's.
  if (it == args.end() || args.end() - it <= static_cast<long>(count)) return {};
  return {it + 1, it + 1 + static_cast<long>(count)};
}

bool has(const std::vector<std::string>& args, const std::string& arg) { return std::ranges::find(args, arg) != args.end(); }

TEST(FfmpegArgs, WorkedExample) {
  VideoSettings s;
  // The one setting changed from the defaults: it brings the -vf pair, with 1920x1080 scaled to
  // 1280x720.
  s.resolution = ResolutionPreset::P720;
  const std::vector<std::string> expected{
      "-hide_banner", "-loglevel", "info", "-y", "-nostats", "-progress", "pipe:1", "-hwaccel", "auto",
      "-protocol_whitelist", "file", "-i", "/videos/clip.mov", "-map", "0:v:0", "-map", "0:a?", "-vf",
      "scale=1280:720:flags=lanczos", "-c:v", "h264_nvenc", "-preset", "p5", "-rc", "vbr", "-cq", "26",
      "-b:v", "0", "-pix_fmt", "yuv420p", "-c:a", "copy", "-movflags", "+faststart",
      "/videos/clip_h264_720p.mp4"};
  // With no backend chosen, the only encoder listed is taken. The true that follows brings
  // "-hwaccel auto"; the other tests pass false and get no such option.
  EXPECT_THAT(build_ffmpeg_args(s, hd_source(), {"h264_nvenc"}, true, "/videos/clip_h264_720p.mp4"),
              ElementsAreArray(expected));
}

TEST(FfmpegArgs, PathsAreAbsoluteAndStayFiles) {
  VideoInfo info = hd_source();
  // ffmpeg would take "-i.mov" for an option and "concat:x.mp4" for a protocol. With the current
  // folder in front, both can only be read as file paths.
  info.path = "-i.mov";
  auto args = build_ffmpeg_args(VideoSettings{}, info, {}, false, "concat:x.mp4");
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(after(args, "-i"), std::vector<std::string>{cwd + "/-i.mov"});
  EXPECT_EQ(args.back(), cwd + "/concat:x.mp4");
  // The whitelist has to stand before -i, because ffmpeg applies input options to the input that
  // follows them.
  EXPECT_EQ(after(args, "-protocol_whitelist", 2), (std::vector<std::string>{"file", "-i"}));
}

TEST(FfmpegArgs, EncoderFamilies) {
  struct Case {
    std::string encoder;
    VideoBackend backend;
    VideoCodec codec;
    SpeedPreset speed;
    std::vector<std::string> rate;  // from "-c:v" up to "-pix_fmt"
  };
  // The same default quality is written in each family's own way: 26 for most of them, but 60 for
  // hevc_mf. The place of the preset differs too, as libx265 has it after -crf.
  const std::vector<Case> cases{
      {"h264_amf", VideoBackend::Amf, VideoCodec::H264, SpeedPreset::Fast,
       {"-quality", "speed", "-rc", "cqp", "-qp_i", "26", "-qp_p", "26"}},
      {"hevc_qsv", VideoBackend::Qsv, VideoCodec::H265, SpeedPreset::Max, {"-preset", "veryslow", "-global_quality", "26"}},
      {"h264_nvenc", VideoBackend::Nvenc, VideoCodec::H264, SpeedPreset::Slow,
       {"-preset", "p6", "-rc", "vbr", "-cq", "26", "-b:v", "0"}},
      {"hevc_mf", VideoBackend::Mf, VideoCodec::H265, SpeedPreset::Slow, {"-rate_control", "quality", "-quality", "60"}},
      {"libx264", VideoBackend::Software, VideoCodec::H264, SpeedPreset::Fast, {"-preset", "fast", "-crf", "26"}},
      {"libx265", VideoBackend::Software, VideoCodec::H265, SpeedPreset::Balanced,
       {"-crf", "26", "-preset", "medium", "-x265-params", "log-level=error"}},
  };
  for (const Case& c : cases) {
    VideoSettings s;
    s.backend = c.backend;
    s.codec = c.codec;
    s.speed = c.speed;
    // The encoder list is empty, yet each encoder is expected by name: a backend chosen in the
    // settings is used without being looked up there.
    auto args = build_ffmpeg_args(s, hd_source(), {}, false, "/o.mp4");
    std::vector<std::string> expected{c.encoder};
    expected.insert(expected.end(), c.rate.begin(), c.rate.end());
    expected.insert(expected.end(), {"-pix_fmt", "yuv420p"});
    // The slice runs from the encoder through the pixel format, 1 + 8 + 2 = 11 arguments for
    // h264_amf, so a stray option in between fails as well as a missing one.
    EXPECT_EQ(after(args, "-c:v", expected.size()), expected) << c.encoder;
  }
}

TEST(FfmpegArgs, Options) {
  struct Case {
    const char* what;
    std::function<void(VideoSettings&, VideoInfo&)> setup;
    std::function<void(const std::vector<std::string>&)> check;
  };
  // The numeric cases: AAC rates are held between 32k and 512k, so 16 becomes 32k and 640 becomes
  // 512k. A custom width of 1001 gives a height of 1001 * 1080 / 1920 = 563.06, which ends as the
  // even 562 while the width stays odd. A quality of 150 is cut to 100 for Media Foundation.
  const std::vector<Case> cases{
      {"no hwaccel without a method", [](VideoSettings&, VideoInfo&) {},
       [](const auto& a) { EXPECT_FALSE(has(a, "-hwaccel")); }},
      {"track out of range maps all, first codec decides",
       [](VideoSettings& s, VideoInfo& i) {
         // Tracks count from 0, so 2 is past the end of a list of two. All the audio is mapped
         // then, and the first codec, dts, is re-encoded for mp4.
         s.audio_track = 2;
         i.audio_codec = "dts";
         i.audio_tracks = {{"dts", "", 6}, {"aac", "", 2}};
       },
       [](const auto& a) {
         EXPECT_EQ(after(a, "-map", 3), (std::vector<std::string>{"0:v:0", "-map", "0:a?"}));
         EXPECT_EQ(after(a, "-c:a", 3), (std::vector<std::string>{"aac", "-b:a", "192k"}));
       }},
      {"chosen track maps it and its codec decides",
       [](VideoSettings& s, VideoInfo& i) {
         // The second track, ac3, can be copied into mp4 although the file's codec is dts, so
         // "copy" shows that the chosen track decides.
         s.audio_track = 1;
         i.audio_codec = "dts";
         i.audio_tracks = {{"dts", "", 6}, {"ac3", "", 2}};
       },
       [](const auto& a) {
         EXPECT_TRUE(has(a, "0:a:1"));
         EXPECT_EQ(after(a, "-c:a"), std::vector<std::string>{"copy"});
       }},
      {"no audio", [](VideoSettings& s, VideoInfo&) { s.audio_mode = AudioNone{}; },
       [](const auto& a) {
         EXPECT_TRUE(has(a, "-an"));
         EXPECT_FALSE(has(a, "0:a?"));
         // The one -map left is the video's.
         EXPECT_EQ(std::ranges::count(a, "-map"), 1);
       }},
      {"dts copies into mkv", [](VideoSettings& s, VideoInfo& i) { s.mkv = true, i.audio_codec = "dts"; },
       [](const auto& a) {
         EXPECT_EQ(after(a, "-c:a"), std::vector<std::string>{"copy"});
         EXPECT_FALSE(has(a, "-movflags"));
         // Subtitles are mapped and copied for mkv only; the mp4 case below expects no such map.
         EXPECT_EQ(after(a, "0:s?", 3), (std::vector<std::string>{"-c:s", "copy", "-c:v"}));
       }},
      {"unnamed codec re-encodes into mp4", [](VideoSettings&, VideoInfo& i) { i.audio_codec = "?"; },
       [](const auto& a) {
         EXPECT_EQ(after(a, "-b:a"), std::vector<std::string>{"192k"});
         EXPECT_FALSE(has(a, "0:s?"));
       }},
      {"silent source copies", [](VideoSettings&, VideoInfo& i) { i.audio_codec.clear(), i.audio_tracks.clear(); },
       [](const auto& a) {
         EXPECT_EQ(after(a, "-c:a"), std::vector<std::string>{"copy"});
         // The question mark makes the map optional, so ffmpeg does not fail on a source without
         // audio.
         EXPECT_TRUE(has(a, "0:a?"));
       }},
      {"aac floor", [](VideoSettings& s, VideoInfo&) { s.audio_mode = AudioAac{16}; },
       [](const auto& a) { EXPECT_EQ(after(a, "-b:a"), std::vector<std::string>{"32k"}); }},
      {"aac ceiling", [](VideoSettings& s, VideoInfo&) { s.audio_mode = AudioAac{640}; },
       [](const auto& a) { EXPECT_EQ(after(a, "-b:a"), std::vector<std::string>{"512k"}); }},
      {"no upscale", [](VideoSettings& s, VideoInfo& i) { s.resolution = ResolutionPreset::P1080, i.width = 1280, i.height = 720; },
       [](const auto& a) { EXPECT_FALSE(has(a, "-vf")); }},
      {"upscale",
       [](VideoSettings& s, VideoInfo& i) {
         // The same 720p source and 1080p target as the case before; only the upscale flag turns
         // the scale filter on.
         s.resolution = ResolutionPreset::P1080, s.upscale = true, i.width = 1280, i.height = 720;
       },
       [](const auto& a) { EXPECT_EQ(after(a, "-vf"), std::vector<std::string>{"scale=1920:1080:flags=lanczos"}); }},
      {"odd custom width kept", [](VideoSettings& s, VideoInfo&) { s.resolution = ResolutionPreset::Custom, s.custom_width = 1001; },
       [](const auto& a) { EXPECT_EQ(after(a, "-vf"), std::vector<std::string>{"scale=1001:562:flags=lanczos"}); }},
      {"media foundation quality capped",
       [](VideoSettings& s, VideoInfo&) { s.backend = VideoBackend::Mf, s.quality = 150; },
       [](const auto& a) { EXPECT_EQ(after(a, "-quality"), std::vector<std::string>{"100"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so no setup leaks into the next.
    VideoSettings s;
    VideoInfo info = hd_source();
    c.setup(s, info);
    // The output is /o.mp4 in the mkv case too, so what is left out or added there follows from
    // the mkv setting and not from the file's extension.
    c.check(build_ffmpeg_args(s, info, {}, false, "/o.mp4"));
  }
}

}  // namespace
}  // namespace bl
