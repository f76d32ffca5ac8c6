/*
 * Turns a job's settings and probe results into the values an encode needs: the picture's new
 * width and height, the encoder name, the quantizer and a guess at the output size. scaled_width
 * builds on target_width, and estimated_size chains scaled_width, output_height and quality_q, so
 * a change to scaling or quality also moves the estimate. No state is kept between calls;
 * choose_audio_mode is the one function that writes to the settings it gets.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "video/video.h"

namespace bl {

std::optional<uint32_t> target_width(ResolutionPreset preset, uint32_t custom_width) {
  // Indexed by the preset's numeric value, so the order must follow ResolutionPreset. Entry 0
  // stands for Original and is not read, and Custom has no entry; both return before the lookup.
  static constexpr std::array<uint32_t, 7> widths{0, 3840, 2560, 1920, 1280, 854, 640};
  if (preset == ResolutionPreset::Original) return std::nullopt;
  if (preset == ResolutionPreset::Custom) return std::clamp<uint32_t>(custom_width, 160, 7680);
  return widths[static_cast<size_t>(preset)];
}

uint32_t output_height(uint32_t w, uint32_t h, uint32_t target) {
  // Adding w / 2 rounds to nearest, and 64 bits hold the product of any two 32-bit sizes. w must
  // not be 0. For 1920x1080 at width 1000 this gives 563, which the next line lowers to 562.
  uint64_t height = (uint64_t{h} * target + w / 2) / w;
  height &= ~uint64_t{1};
  return static_cast<uint32_t>(std::max<uint64_t>(height, 2));
}

std::optional<uint32_t> scaled_width(const VideoSettings& settings, uint32_t w, uint32_t h) {
  std::optional<uint32_t> target = target_width(settings.resolution, settings.custom_width);
  if (w == 0 || h == 0 || !target) return std::nullopt;
  // A target narrower than the source applies at once; an equal or wider one needs upscale.
  if (static_cast<double>(*target) / w < 1.0 || settings.upscale) return target;
  return std::nullopt;
}

std::string pick_encoder(VideoCodec codec, VideoBackend backend, const std::vector<std::string>& working) {
  const std::string prefix = codec == VideoCodec::H264 ? "h264_" : "hevc_";
  const std::string software = codec == VideoCodec::H264 ? "libx264" : "libx265";
  switch (backend) {
    // Auto alone consults the working list; a backend chosen by name is returned even when it is
    // not in that list.
    case VideoBackend::Auto:
      // Families in a fixed order of preference, whatever order the probe listed them in.
      for (const char* family : {"amf", "nvenc", "qsv", "mf"}) {
        std::string name = prefix + family;
        if (std::ranges::find(working, name) != working.end()) return name;
      }
      return software;
    case VideoBackend::Amf: return prefix + "amf";
    case VideoBackend::Nvenc: return prefix + "nvenc";
    case VideoBackend::Qsv: return prefix + "qsv";
    case VideoBackend::Mf: return prefix + "mf";
    case VideoBackend::Software: return software;
  }
  return software;
}

uint32_t quality_q(uint32_t quality) {
  // Quality 60 gives 16 + 9.6 = 25.6, rounded to 26; a quality above 100 ends at 32.
  double q = std::round(16.0 + 16.0 * quality / 100.0);
  return static_cast<uint32_t>(std::clamp(q, 16.0, 32.0));
}

}  // namespace bl

namespace bl {

void choose_audio_mode(VideoSettings& settings, uint8_t mode) {
  // Choosing the current mode again changes nothing, which keeps an AAC bit rate the user has
  // already set.
  if (mode == settings.audio_mode.index()) return;
  if (mode == 0) settings.audio_mode = AudioCopy{};
  else if (mode == 1) settings.audio_mode = AudioAac{192};
  else settings.audio_mode = AudioNone{};
}

std::optional<uint64_t> estimated_size(const VideoInfo& info, const VideoSettings& settings) {
  // Written as a negation so that a NaN duration is refused too.
  if (!(info.duration > 0) || info.bit_rate == 0 || info.width == 0 || info.height == 0) return std::nullopt;
  double ratio = 1;
  if (std::optional<uint32_t> w = scaled_width(settings, info.width, info.height)) {
    ratio = static_cast<double>(*w) * output_height(info.width, info.height, *w) /
            (static_cast<double>(info.width) * info.height);
  }
  const double q = quality_q(settings.quality);
  // The factor falls as the quantizer rises: 1.0 at 16, 0.65625 at 26, 0.45 at 32.
  const double factor = std::clamp(1.0 - (q - 16) * 0.0625 * 0.55, 0.3, 1.0);
  const auto* aac = std::get_if<AudioAac>(&settings.audio_mode);
  const double audio = aac ? aac->kbps * 1000.0 : 0.0;
  // Bits become bytes through 0.125. An unscaled 60 s source at 8,000,000 b/s, quality 60 and
  // copied audio gives 39,375,000 bytes.
  const double bytes = info.duration * (ratio * static_cast<double>(info.bit_rate) * factor + audio) * 0.125;
  if (!(bytes > 0)) return 0;
  // The literal rounds to 2^64 as a double, the first value that no longer fits; casting it would
  // be undefined.
  if (bytes >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(bytes);
}

}  // namespace bl
