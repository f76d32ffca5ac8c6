/*
 * Pins the rules that turn a job's settings into encoder choices: the defaults, the encoder name,
 * the output size and the quantizer. They are checked as plain functions of their arguments,
 * mostly through tables of cases, without running ffmpeg.
 */
#include <gtest/gtest.h>

#include "video/video.h"

namespace bl {
namespace {

TEST(VideoSettings, DefaultsOfANewJob) {
  VideoSettings s;
  EXPECT_EQ(s.quality, 60u);
  EXPECT_EQ(s.speed, SpeedPreset::Balanced);
  EXPECT_EQ(s.backend, VideoBackend::Auto);
  EXPECT_EQ(s.codec, VideoCodec::H264);
  EXPECT_FALSE(s.mkv);
  EXPECT_TRUE(s.hw_decode);
  EXPECT_FALSE(s.upscale);
  EXPECT_EQ(s.resolution, ResolutionPreset::Original);
  EXPECT_EQ(s.custom_width, 1920u);
  EXPECT_TRUE(std::holds_alternative<AudioCopy>(s.audio_mode));
  EXPECT_FALSE(s.audio_track);
  EXPECT_FALSE(s.output_folder);
}

TEST(VideoSettings, PickEncoder) {
  struct Case {
    VideoCodec codec;
    VideoBackend backend;
    std::vector<std::string> working;
    const char* expected;
  };
  // Auto takes a working encoder of the right codec by its own preference, not by list order:
  // h264_amf wins although h264_mf comes first. Names must match exactly, and with no match the
  // software encoder is used. A backend chosen by hand is kept even when the working list lacks
  // it.
  const std::vector<Case> cases{
      {VideoCodec::H264, VideoBackend::Auto, {"hevc_nvenc", "h264_qsv"}, "h264_qsv"},
      {VideoCodec::H265, VideoBackend::Auto, {"hevc_nvenc", "h264_qsv"}, "hevc_nvenc"},
      {VideoCodec::H264, VideoBackend::Auto, {"h264_mf", "h264_amf"}, "h264_amf"},
      {VideoCodec::H264, VideoBackend::Auto, {"h264_nvenc_x", "xh264_qsv"}, "libx264"},
      {VideoCodec::H264, VideoBackend::Auto, {}, "libx264"},
      {VideoCodec::H265, VideoBackend::Auto, {}, "libx265"},
      {VideoCodec::H264, VideoBackend::Nvenc, {}, "h264_nvenc"},
      {VideoCodec::H265, VideoBackend::Amf, {}, "hevc_amf"},
      {VideoCodec::H265, VideoBackend::Qsv, {"hevc_nvenc"}, "hevc_qsv"},
      {VideoCodec::H264, VideoBackend::Mf, {}, "h264_mf"},
      {VideoCodec::H265, VideoBackend::Software, {"hevc_nvenc"}, "libx265"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_encoder(c.codec, c.backend, c.working), c.expected) << c.expected;
  }
}

TEST(VideoSettings, Sizes) {
  EXPECT_EQ(output_height(1920, 1080, 1280), 720u);
  EXPECT_EQ(output_height(1440, 1080, 854), 640u);  // 641 made even
  // The exact height is about 0.2, so the result is raised to 2, the smallest even height.
  EXPECT_EQ(output_height(3000, 1, 640), 2u);
  EXPECT_EQ(output_height(2880, 2160, 1920), 1440u);
  EXPECT_EQ(output_height(7680, 4320, 7680), 4320u);  // no 32-bit overflow in h x W
  EXPECT_EQ(target_width(ResolutionPreset::Original, 1920), std::nullopt);
  EXPECT_EQ(target_width(ResolutionPreset::P480, 1920), 854u);
  // A custom width is clamped to 160 through 7680, but an odd one inside that range is left as it
  // is.
  EXPECT_EQ(target_width(ResolutionPreset::Custom, 100), 160u);
  EXPECT_EQ(target_width(ResolutionPreset::Custom, 10000), 7680u);
  EXPECT_EQ(target_width(ResolutionPreset::Custom, 1001), 1001u);
}

TEST(VideoSettings, ScalingRule) {
  struct Case {
    ResolutionPreset preset;
    bool upscale;
    uint32_t w, h;
    std::optional<uint32_t> expected;
  };
  // No value means no scaling. Without upscale the target must be smaller than the source; with
  // it, even an equal width is returned. A zero source dimension or the Original preset gives no
  // value whatever the flag says.
  const std::vector<Case> cases{
      {ResolutionPreset::P1080, false, 1280, 720, std::nullopt},
      {ResolutionPreset::P1080, true, 1280, 720, 1920u},
      {ResolutionPreset::P720, false, 1280, 720, std::nullopt},  // ratio 1.0
      {ResolutionPreset::P720, true, 1280, 720, 1280u},
      {ResolutionPreset::P720, false, 1920, 1080, 1280u},
      {ResolutionPreset::Original, true, 1920, 1080, std::nullopt},
      {ResolutionPreset::P720, true, 0, 1080, std::nullopt},
      {ResolutionPreset::P720, true, 1920, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    VideoSettings s;
    s.resolution = c.preset;
    s.upscale = c.upscale;
    EXPECT_EQ(scaled_width(s, c.w, c.h), c.expected) << c.w << "x" << c.h << " upscale " << c.upscale;
  }
}

TEST(VideoSettings, QualityQuantizer) {
  // The figures fit 16 + 0.16 x quality, rounded, with quality capped at 100: 47 gives 23.52, so
  // 24, and 500 gives the same 32 as 100.
  const std::vector<std::pair<uint32_t, uint32_t>> cases{
      {0, 16}, {3, 16}, {47, 24}, {50, 24}, {60, 26}, {97, 32}, {100, 32}, {500, 32}};
  for (auto [quality, q] : cases) EXPECT_EQ(quality_q(quality), q) << quality;
}

}  // namespace
}  // namespace bl
