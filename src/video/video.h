// Owns: video compression logic: probe results, settings, encoder choice, the ffmpeg argument
// vector and the output name.
// Does not: run ffmpeg or ffprobe, hold jobs, draw.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace bl {

struct AudioTrack {
  std::string codec = "?";
  std::string language;
  uint32_t channels = 0;
};

// What ffprobe told about one source; `path` is where the encode reads from.
struct VideoInfo {
  std::string path;
  std::string format_name = "?";
  double duration = 0;
  uint64_t bit_rate = 0;
  uint64_t size = 0;
  std::string video_codec = "?";
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pix_fmt = "?";
  double fps = 0;
  std::string audio_codec;
  std::vector<AudioTrack> audio_tracks;
};

enum class VideoBackend : uint8_t { Auto, Amf, Nvenc, Qsv, Mf, Software };
enum class VideoCodec : uint8_t { H264, H265 };
enum class SpeedPreset : uint8_t { Fast, Balanced, Slow, Max };
enum class ResolutionPreset : uint8_t { Original, P2160, P1440, P1080, P720, P480, P360, Custom };

struct AudioCopy {};
struct AudioAac {
  uint32_t kbps = 192;
};
struct AudioNone {};
using AudioMode = std::variant<AudioCopy, AudioAac, AudioNone>;

struct VideoSettings {
  std::optional<size_t> audio_track;  // absent: every audio stream
  std::optional<std::string> output_folder;
  AudioMode audio_mode = AudioCopy{};
  uint32_t custom_width = 1920;
  uint32_t quality = 60;  // 0 best picture .. 100 smallest file
  VideoCodec codec = VideoCodec::H264;
  bool upscale = false;
  bool mkv = false;
  bool hw_decode = true;
  SpeedPreset speed = SpeedPreset::Balanced;
  VideoBackend backend = VideoBackend::Auto;
  ResolutionPreset resolution = ResolutionPreset::Original;
};

// None for `Original`; `Custom` is clamped to 160..7680.
std::optional<uint32_t> target_width(ResolutionPreset preset, uint32_t custom_width);
// The height keeping the aspect ratio of a w x h source at width `target`, even and at least 2.
uint32_t output_height(uint32_t w, uint32_t h, uint32_t target);
// The target width when the picture is scaled for this source, none when it is left alone.
std::optional<uint32_t> scaled_width(const VideoSettings& settings, uint32_t w, uint32_t h);
// The ffmpeg video encoder for the settings, given the encoders that passed the probe.
std::string pick_encoder(VideoCodec codec, VideoBackend backend, const std::vector<std::string>& working);
// The constant quantizer of the quality slider, 16..32.
uint32_t quality_q(uint32_t quality);

// The complete ffmpeg argv (without the program) for one encode.
std::vector<std::string> build_ffmpeg_args(const VideoSettings& settings, const VideoInfo& info,
                                           const std::vector<std::string>& working, bool hwaccel_ok,
                                           std::string_view output);

// A path naming no existing file, none when the plain name and all numbered ones are taken.
std::optional<std::string> compress_output_name(const VideoInfo& info, const VideoSettings& settings);

// ffprobe's JSON report of `path` read into a VideoInfo (the size from the file system); the
// error text is what the job shows after "Cannot analyze: ".
Result<VideoInfo> parse_probe_json(std::string_view stdout_text, std::string_view stderr_text,
                                   std::string_view path);

}  // namespace bl
