/*
 * Turns the video settings, the facts known about the source and the list of working encoders into
 * the argument list of one ffmpeg run. The encoder is picked first, and the suffix of its name
 * gives the family that decides how speed and quality are spelled. Nothing is started here: the
 * result is a list of separate arguments, input first and output last.
 */
#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "video/video.h"

namespace bl {
namespace {

enum class Family : uint8_t { Amf, Qsv, Nvenc, Mf, X264, X265 };

// Goes by the name's ending; a name that matches nothing is treated as x264.
Family family_of(std::string_view encoder) {
  if (encoder.ends_with("_amf")) return Family::Amf;
  if (encoder.ends_with("_qsv")) return Family::Qsv;
  if (encoder.ends_with("_nvenc")) return Family::Nvenc;
  if (encoder.ends_with("_mf")) return Family::Mf;
  return encoder == "libx265" ? Family::X265 : Family::X264;
}

// Speed presets per family, indexed by SpeedPreset; Media Foundation has none.
const char* speed_preset(Family family, SpeedPreset speed) {
  using Row = std::array<const char*, 4>;
  // Three distinct levels for four speeds, so the two slowest share "quality".
  static constexpr Row amf{"speed", "balanced", "quality", "quality"};
  static constexpr Row qsv{"veryfast", "medium", "slow", "veryslow"};
  static constexpr Row nvenc{"p3", "p5", "p6", "p7"};
  static constexpr Row software{"fast", "medium", "slow", "veryslow"};
  const size_t i = static_cast<size_t>(speed);
  switch (family) {
    case Family::Amf: return amf[i];
    case Family::Qsv: return qsv[i];
    case Family::Nvenc: return nvenc[i];
    // Media Foundation also lands here, but its branch in build_ffmpeg_args does not use the
    // result.
    default: return software[i];
  }
}

bool mp4_holds_audio(std::string_view codec) {
  static constexpr std::array<std::string_view, 7> kept{"aac", "mp3", "ac3", "eac3", "opus", "flac", "alac"};
  // An empty codec name counts as one that fits, so such audio is copied rather than encoded
  // again.
  return codec.empty() || std::ranges::find(kept, codec) != kept.end();
}

// Absolute, so a name beginning with "-" or shaped like "proto:..." stays a plain file.
}  // namespace

std::string absolute_text(std::string_view path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  // If the path cannot be resolved, it is passed on as it was given.
  return error ? std::string(path) : absolute.string();
}

std::vector<std::string> build_ffmpeg_args(const VideoSettings& settings, const VideoInfo& info,
                                           const std::vector<std::string>& working, bool hwaccel_ok,
                                           std::string_view output) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "info", "-y", "-nostats", "-progress", "pipe:1"};
  // The order of the calls matters: ffmpeg applies options to the next file named, so the decoding
  // ones must come before "-i" and the encoding ones before the output.
  auto add = [&args](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
  if (hwaccel_ok && settings.hw_decode) add({"-hwaccel", "auto"});
  // Only plain files: a crafted source cannot make ffmpeg open URLs or other files.
  add({"-protocol_whitelist", "file", "-i", absolute_text(info.path)});
  add({"-map", "0:v:0"});

  const bool track_chosen = settings.audio_track && *settings.audio_track < info.audio_tracks.size();
  const bool no_audio = std::holds_alternative<AudioNone>(settings.audio_mode);
  // A chosen track that is out of range falls back to all audio tracks; the "?" lets a source
  // without any pass.
  if (!no_audio) add({"-map", track_chosen ? fmt::format("0:a:{}", *settings.audio_track) : "0:a?"});
  if (settings.mkv) add({"-map", "0:s?", "-c:s", "copy"});
  if (std::optional<uint32_t> w = scaled_width(settings, info.width, info.height)) {
    add({"-vf", fmt::format("scale={}:{}:flags=lanczos", *w, output_height(info.width, info.height, *w))});
  }

  const std::string encoder = pick_encoder(settings.codec, settings.backend, working);
  const Family family = family_of(encoder);
  const std::string q = std::to_string(quality_q(settings.quality));
  const char* preset = speed_preset(family, settings.speed);
  add({"-c:v", encoder});
  switch (family) {
    case Family::Amf: add({"-quality", preset, "-rc", "cqp", "-qp_i", q, "-qp_p", q}); break;
    case Family::Qsv: add({"-preset", preset, "-global_quality", q}); break;
    // A zero bitrate leaves the "-cq" value in charge of the quality.
    case Family::Nvenc: add({"-preset", preset, "-rc", "vbr", "-cq", q, "-b:v", "0"}); break;
    case Family::Mf:
      // Takes the quality setting itself, capped at 100, and not the converted `q` of the other
      // families.
      add({"-rate_control", "quality", "-quality", std::to_string(std::min<uint32_t>(settings.quality, 100))});
      break;
    case Family::X264: add({"-preset", preset, "-crf", q}); break;
    case Family::X265: add({"-crf", q, "-preset", preset, "-x265-params", "log-level=error"}); break;
  }
  add({"-pix_fmt", "yuv420p"});

  if (no_audio) {
    add({"-an"});
  } else if (const auto* aac = std::get_if<AudioAac>(&settings.audio_mode)) {
    // Held to 32 to 512: a setting of 1000 gives "512k".
    add({"-c:a", "aac", "-b:a", fmt::format("{}k", std::clamp<uint32_t>(aac->kbps, 32, 512))});
  } else {
    const std::string& codec = track_chosen ? info.audio_tracks[*settings.audio_track].codec : info.audio_codec;
    if (settings.mkv || mp4_holds_audio(codec)) add({"-c:a", "copy"});
    else add({"-c:a", "aac", "-b:a", "192k"});
  }
  // Moves the MP4 index to the front, so playback can begin before the whole file is read.
  if (!settings.mkv) add({"-movflags", "+faststart"});
  args.push_back(absolute_text(output));
  return args;
}

}  // namespace bl
