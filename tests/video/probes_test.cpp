/*
 * Checks how the probes learn which hardware encoders work and what a clip holds, from the parsing
 * of ffmpeg's listings up to the workers that run the tools. The workers are called directly on
 * the test's thread, so their events are already in the channel when the call returns and can be
 * taken without waiting.
 */
#include <gtest/gtest.h>

#include "fake_tools.h"
#include "video/video.h"

namespace bl {
namespace {

TEST(EncoderProbe, ListingWordsAndHwaccels) {
  // A name must match as a whole word: "xh264_amf" and "hevc_qsv," with its comma are passed over.
  // The carriage return does no harm, and matches keep the order of the listing.
  const std::string listing =
      "Encoders:\n V..... = Video\n ------\n V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\r\n"
      " V....D xh264_amf bogus\n V....D hevc_qsv, punctuated\n V....D hevc_mf  Media Foundation\n"
      " V....D h264_qsv  Quick Sync\n";
  EXPECT_EQ(listed_encoders(listing), (std::vector<std::string>{"h264_nvenc", "hevc_mf", "h264_qsv"}));
  EXPECT_TRUE(listed_encoders("Encoders:\n V..... libx264\n").empty());

  // The heading alone does not count; at least one method has to follow it.
  EXPECT_TRUE(hwaccels_listed("Hardware acceleration methods:\nvdpau\ncuda\n\n"));
  EXPECT_FALSE(hwaccels_listed("Hardware acceleration methods:\n\n"));
  EXPECT_FALSE(hwaccels_listed(""));
}

TEST(EncoderProbe, OnlyQsvGetsTheDeviceArguments) {
  const std::vector<std::string> qsv = probe_encoder_args("h264_qsv");
  // The four device arguments come right after the four common ones, "-hide_banner -loglevel error
  // -y", and before the input, hence positions 4 to 7.
  EXPECT_EQ(std::vector<std::string>(qsv.begin() + 4, qsv.begin() + 8),
            (std::vector<std::string>{"-init_hw_device", "qsv=hw", "-filter_hw_device", "hw"}));
  const std::vector<std::string> nvenc = probe_encoder_args("h264_nvenc");
  // Two black frames are encoded into the null output, so the trial shows whether the encoder
  // works without leaving a file.
  EXPECT_EQ(nvenc, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             "color=c=black:s=320x240:r=30", "-frames:v", "2", "-c:v", "h264_nvenc",
                                             "-f", "null", "-"}));
}

VideoEvent::Encoders probe_with(const std::string& script) {
  TempDir dir;
  const std::string ffmpeg = write_script(dir, "ffmpeg", script);
  auto [to, from] = channel<VideoEvent>();
  // The sender is moved into the worker and is gone when it returns, so the second receive below
  // reports a closed channel rather than an empty one.
  probe_encoders_worker(std::move(to), ffmpeg);
  Received<VideoEvent> got = from.try_recv();
  EXPECT_TRUE(got.has_value());
  EXPECT_TRUE(from.try_recv().disconnected());  // exactly one event
  return std::get<VideoEvent::Encoders>(got.value->value);
}

// The script looks at all its arguments joined as "$*" and takes the first pattern that fits, so
// one file answers both listings and each trial encode.
TEST(EncoderProbe, WorkingListKeepsFfmpegsOrder) {
  // Lists three candidates; only hevc_nvenc and h264_qsv encode.
  const VideoEvent::Encoders found = probe_with(R"(case "$*" in
  *-encoders*) printf ' V hevc_nvenc x\n V h264_amf y\n V h264_qsv z\n' ;;
  *-hwaccels*) printf 'Hardware acceleration methods:\ncuda\n' ;;
  *"-c:v hevc_nvenc"*|*"-c:v h264_qsv"*) exit 0 ;;
  *) exit 1 ;;
esac
)");
  // h264_amf is listed, but its trial run falls through to exit 1, so it is left out.
  EXPECT_EQ(found.encoders, (std::vector<std::string>{"hevc_nvenc", "h264_qsv"}));
  EXPECT_TRUE(found.hwaccel_ok);
}

TEST(EncoderProbe, NothingListedOrNoFfmpeg) {
  const VideoEvent::Encoders found = probe_with(R"(case "$*" in
  *-encoders*) printf ' V libx264 x\n' ;;
  *-hwaccels*) printf 'Hardware acceleration methods:\n\n' ;;
  *) touch "$0.probed" ;;
esac
)");
  EXPECT_TRUE(found.encoders.empty());
  EXPECT_FALSE(found.hwaccel_ok);

  auto [to, from] = channel<VideoEvent>();
  // A missing ffmpeg still produces an event, with nothing in it, so the receiver gets an answer
  // instead of only a closed channel.
  probe_encoders_worker(std::move(to), "/nonexistent/ffmpeg");
  const auto event = std::get<VideoEvent::Encoders>(from.try_recv().value->value);
  EXPECT_TRUE(event.encoders.empty());
  EXPECT_FALSE(event.hwaccel_ok);
}

TEST(VideoProbeWorker, LaunchErrorAndUnreadableReport) {
  auto [to, from] = channel<VideoEvent>();
  // The sender is not moved here, because the second call below uses the same channel.
  ffprobe_worker(to, "/nonexistent/ffprobe", "/v/clip.mp4");
  EXPECT_NE(std::get<VideoEvent::Error>(from.try_recv().value->value).text.find("No such file"), std::string::npos);

  TempDir dir;
  // The script exits with success but prints half a report, so the error comes from parsing and
  // carries the stderr text at its end.
  const std::string ffprobe = write_script(dir, "ffprobe", "printf '{\"format\": ' \nprintf 'cut short\\n' >&2\n");
  ffprobe_worker(to, ffprobe, "/v/clip.mp4");
  const std::string text = std::get<VideoEvent::Error>(from.try_recv().value->value).text;
  EXPECT_TRUE(text.ends_with("(cut short\n)")) << text;
}

}  // namespace
}  // namespace bl
