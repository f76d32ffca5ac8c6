/*
 * Feeds hand-written ffprobe reports to parse_probe_json and checks the VideoInfo or the error
 * that comes back, without running a process. A member of the wrong type or with a malformed
 * number costs just that field, which becomes "?" or zero. Broken JSON, or a report with no video
 * stream, fails as a whole.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"
#include "video/video.h"

namespace bl {
namespace {

// One report with a single video stream whose members are `video` (a JSON object body).
std::string with_video(const std::string& video, const std::string& format = R"("duration": "10")") {
  // `format` replaces the whole body of the format object, so passing "" also removes the default
  // duration. The comma is added only when `video` has text, because JSON allows no trailing
  // comma.
  return R"({"format": {)" + format + R"(}, "streams": [{"codec_type": "video", "width": 320, "height": 240)" +
         (video.empty() ? "" : ", " + video) + "}]}";
}

// No such file exists, so the size stays 0, and the empty second argument means ffprobe wrote
// nothing to stderr.
Result<VideoInfo> parse(const std::string& json) { return parse_probe_json(json, "", "/v/clip.mp4"); }

TEST(VideoProbe, RealShapedReport) {
  TempDir dir;
  // The report carries no size, so the 1234 expected below has to come from the file on disk.
  const std::string path = dir.write("clip.mp4", std::string(1234, 'x')).string();
  // The whitespace after the closing brace belongs to the case: it must not be taken for trailing
  // garbage.
  const std::string json = R"({
    "streams": [
      {"index": 0, "codec_name": "h264", "codec_type": "video", "width": 320, "height": 240,
       "pix_fmt": "yuv420p", "r_frame_rate": "30/1", "avg_frame_rate": "30/1", "bit_rate": "51234"},
      {"index": 1, "codec_name": "aac", "codec_type": "audio", "channels": 2, "tags": {"language": "eng"}},
      {"index": 2, "codec_type": "data"},
      {"index": 3, "codec_type": "audio", "channels": 6}
    ],
    "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "2.000000", "bit_rate": "99999"}
  })" "\r\n\t ";
  Result<VideoInfo> info = parse_probe_json(json, "", path);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->path, path);
  EXPECT_EQ(info->format_name, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_DOUBLE_EQ(info->duration, 2.0);
  // The video stream's own rate wins over the 99999 given for the whole container.
  EXPECT_EQ(info->bit_rate, 51234u);
  EXPECT_EQ(info->size, 1234u);
  EXPECT_EQ(info->video_codec, "h264");
  EXPECT_EQ(info->width, 320u);
  EXPECT_EQ(info->height, 240u);
  EXPECT_EQ(info->pix_fmt, "yuv420p");
  EXPECT_DOUBLE_EQ(info->fps, 30.0);
  EXPECT_EQ(info->audio_codec, "aac");
  // The data stream between the two audio streams adds no track, so report indexes 1 and 3 become
  // tracks 0 and 1.
  ASSERT_EQ(info->audio_tracks.size(), 2u);
  EXPECT_EQ(info->audio_tracks[0].language, "eng");
  EXPECT_EQ(info->audio_tracks[0].channels, 2u);
  EXPECT_EQ(info->audio_tracks[1].codec, "?");
  EXPECT_EQ(info->audio_tracks[1].channels, 6u);
}

TEST(VideoProbe, FieldTable) {
  struct Case {
    std::string what;
    std::string json;
    std::function<void(const VideoInfo&)> check;
  };
  // These helpers build a check for one expected value. They capture it by value, since the
  // parameter is gone by the time the check runs.
  auto fps = [](double expected) { return [expected](const VideoInfo& i) { EXPECT_NEAR(i.fps, expected, 0.01); }; };
  auto rate = [](uint64_t expected) { return [expected](const VideoInfo& i) { EXPECT_EQ(i.bit_rate, expected); }; };
  auto duration = [](double expected) { return [expected](const VideoInfo& i) { EXPECT_DOUBLE_EQ(i.duration, expected); }; };
  // In the frame rates, 30000/1001 is about 29.97 and a zero denominator leaves the numerator, so
  // "30/0" gives 30. "0/0" gives 0 without a look at r_frame_rate, which is used only when
  // avg_frame_rate is absent. Bit rates must be text made of digits with an optional plus, so
  // "1e6", "1.5" and even the JSON number 1000 give 0. The wide width is 4294967296 + 320, of
  // which the low 32 bits are 320.
  const std::vector<Case> cases{
      {"ntsc", with_video(R"("avg_frame_rate": "30000/1001")"), fps(29.97)},
      {"25/1", with_video(R"("avg_frame_rate": " 25 / 1 ")"), fps(25)},
      {"bare", with_video(R"("avg_frame_rate": "24")"), fps(24)},
      {"zero den", with_video(R"("avg_frame_rate": "30/0")"), fps(30)},
      {"0/0 hides r", with_video(R"("avg_frame_rate": "0/0", "r_frame_rate": "50/1")"), fps(0)},
      {"r fallback", with_video(R"("r_frame_rate": "50/1")"), fps(50)},
      {"garbage", with_video(R"("avg_frame_rate": "abc")"), fps(0)},
      {"N/A duration", with_video("", R"("duration": "N/A")"), duration(0)},
      {"number duration", with_video("", R"("duration": 12.5)"), duration(12.5)},
      {"text duration", with_video("", R"("duration": "12.5")"), duration(12.5)},
      {"plus", with_video(R"("bit_rate": "+1000")"), rate(1000)},
      {"minus", with_video(R"("bit_rate": "-5")", ""), rate(0)},
      {"exponent", with_video(R"("bit_rate": "1e6")", ""), rate(0)},
      {"fraction", with_video(R"("bit_rate": "1.5")", ""), rate(0)},
      {"overflow", with_video(R"("bit_rate": "1234567890123456789012345")", ""), rate(0)},
      {"lone sign", with_video(R"("bit_rate": "+")", ""), rate(0)},
      {"json number", with_video(R"("bit_rate": 1000)", ""), rate(0)},
      {"format fallback", with_video("", R"("bit_rate": "800000")"), rate(800000)},
      {"members of odd types",
       R"({"format": [], "streams": [{"codec_type": "video", "codec_name": 5, "width": 320, "height": -1,
           "pix_fmt": null, "tags": 3}, {"codec_type": "audio", "channels": -1}, {"codec_type": "audio", "channels": 2.0}, 7]})",
       [](const VideoInfo& i) {
         EXPECT_EQ(i.format_name, "?");
         EXPECT_EQ(i.video_codec, "?");
         EXPECT_EQ(i.height, 0u);
         EXPECT_EQ(i.pix_fmt, "?");
         // Both audio streams count in spite of their odd channel values, while the stray 7 is no
         // object and adds no track.
         ASSERT_EQ(i.audio_tracks.size(), 2u);
         EXPECT_EQ(i.audio_tracks[0].channels, 0u);
         EXPECT_EQ(i.audio_tracks[1].channels, 0u);
         EXPECT_EQ(i.audio_codec, "?");
         EXPECT_EQ(i.size, 0u);  // no such file
       }},
      {"silent", with_video(""), [](const VideoInfo& i) {
         // A silent clip has an empty codec, which keeps it apart from an audio track whose codec
         // is unknown, shown as "?".
         EXPECT_TRUE(i.audio_codec.empty());
         EXPECT_TRUE(i.audio_tracks.empty());
       }},
      {"wide width keeps low bits", with_video("").replace(with_video("").find("320"), 3, "4294967616"),
       [](const VideoInfo& i) { EXPECT_EQ(i.width, 320u); }},
  };
  for (const Case& c : cases) {
    // The checks do not know which row they serve, so the trace adds its name to any failure
    // inside them.
    SCOPED_TRACE(c.what);
    Result<VideoInfo> info = parse(c.json);
    ASSERT_TRUE(info) << info.error();
    c.check(*info);
  }
}

TEST(VideoProbe, Errors) {
  const std::string audio_only = R"({"streams": [{"codec_type": "audio", "codec_name": "aac"}]})";
  // With no video stream the error is the path itself, and its invalid byte is replaced so that
  // the text is valid UTF-8.
  EXPECT_EQ(parse_probe_json(audio_only, "", "/v/bad\xff.mp3").error(), "/v/bad\xef\xbf\xbd.mp3");
  // The stream type is compared with its case, so "Video" is refused in the same way as the
  // audio-only report.
  EXPECT_EQ(parse(R"({"streams": [{"codec_type": "Video", "width": 320}]})").error(), "/v/clip.mp4");

  // Three ways to be broken: nothing at all, a report cut off in the middle, and a complete report
  // followed by other text.
  for (const std::string& broken : {std::string(), std::string(R"({"streams": [)"), with_video("") + " x"}) {
    Result<VideoInfo> info = parse_probe_json(broken, "clip.mp4: Invalid data\n", "/v/clip.mp4");
    ASSERT_FALSE(info) << broken;
    EXPECT_TRUE(info.error().find("line 1, column") != std::string::npos) << info.error();
    // What ffprobe wrote to stderr is appended in brackets after the parser's position, with its
    // newline left in place.
    EXPECT_TRUE(info.error().ends_with(" (clip.mp4: Invalid data\n)")) << info.error();
  }
}

}  // namespace
}  // namespace bl
