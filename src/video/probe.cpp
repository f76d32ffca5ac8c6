/*
 * Turns the JSON that ffprobe prints into a VideoInfo. parse_probe_json walks the format block and
 * the streams, and read_video and read_audio fill the record through small readers that fall back
 * to "?", 0 or an empty text when a field is missing or has another type. It fails in two cases:
 * the text is not JSON, or no video width was found.
 */
#include <sys/stat.h>

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/paths.h"
#include "core/utf8.h"
#include "video/video.h"

namespace bl {
namespace {

using nlohmann::json;

// A missing key, or a lookup into a non-object, reads as null so every field falls back.
const json& member(const json& value, const char* key) {
  // Static, so the returned reference outlives the call. That lets lookups be nested, as for the
  // language inside the tags, with no test in between.
  static const json null;
  if (!value.is_object()) return null;
  auto it = value.find(key);
  return it == value.end() ? null : *it;
}

std::string text_or(const json& value, std::string fallback) {
  return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

std::optional<double> parse_double(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only an optional "+" and digits: "-5", "1e6" and "1.5" are not bit rates.
uint64_t unsigned_text(const json& value) {
  if (!value.is_string()) return 0;
  std::string_view text = value.get_ref<const std::string&>();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Digits alone can still exceed 64 bits; from_chars then reports an error and the result is 0.
  return error == std::errc{} && end == text.data() + text.size() ? number : 0;
}

// Negative, fractional and text values count as 0, which the callers treat as unknown.
uint32_t count(const json& value) {
  if (value.is_number_unsigned()) return static_cast<uint32_t>(value.get<uint64_t>());
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint32_t>(value.get<int64_t>());
  return 0;
}

double duration_of(const json& value) {
  // ffprobe writes the duration as a string such as "12.480000"; a plain number is accepted too.
  if (value.is_string()) return parse_double(value.get_ref<const std::string&>()).value_or(0);
  return value.is_number() ? value.get<double>() : 0;
}

// "30000/1001", "25/1" or "24"; a zero denominator gives the numerator alone.
std::optional<double> frame_rate(const json& stream) {
  const json& avg = member(stream, "avg_frame_rate");
  const json& r = member(stream, "r_frame_rate");
  // r_frame_rate is used only when avg_frame_rate is not a string.
  const std::string text = avg.is_string() ? avg.get<std::string>() : text_or(r, "");
  const std::string_view rate = trim_ascii(text);
  const size_t slash = rate.find('/');
  if (slash == std::string_view::npos) return parse_double(rate);
  const double num = parse_double(trim_ascii(rate.substr(0, slash))).value_or(0);
  const std::optional<double> den = parse_double(trim_ascii(rate.substr(slash + 1)));
  // "30000/1001" gives about 29.97. "0/0", which ffprobe prints for an unknown rate, gives 0, and
  // read_video then leaves fps as it was.
  return den && *den > 0 ? num / *den : num;
}

void read_video(const json& stream, VideoInfo& info) {
  info.video_codec = text_or(member(stream, "codec_name"), "?");
  info.width = count(member(stream, "width"));
  info.height = count(member(stream, "height"));
  info.pix_fmt = text_or(member(stream, "pix_fmt"), "?");
  info.bit_rate = unsigned_text(member(stream, "bit_rate"));
  if (std::optional<double> fps = frame_rate(stream); fps && *fps > 0) info.fps = *fps;
}

void read_audio(const json& stream, VideoInfo& info) {
  AudioTrack track{text_or(member(stream, "codec_name"), "?"), text_or(member(member(stream, "tags"), "language"), ""),
                   count(member(stream, "channels"))};
  // Done before the move below empties the track. A missing codec reads as "?", which is not
  // empty, so a later track does not replace it.
  if (info.audio_codec.empty()) info.audio_codec = track.codec;
  info.audio_tracks.push_back(std::move(track));
}

}  // namespace

Result<VideoInfo> parse_probe_json(std::string_view stdout_text, std::string_view stderr_text, std::string_view path) {
  json root;
  try {
    root = json::parse(stdout_text);
  } catch (const json::exception& error) {
    // What ffprobe wrote to stderr is added, since it often tells why there was no JSON to parse.
    return fail(fmt::format("{} ({})", error.what(), stderr_text));
  }
  VideoInfo info;
  info.path = std::string(path);
  const json& format = member(root, "format");
  info.format_name = text_or(member(format, "format_name"), "?");
  info.duration = duration_of(member(format, "duration"));
  if (const json& streams = member(root, "streams"); streams.is_array()) {
    for (const json& stream : streams) {
      // A stream without a type compares unequal to both texts and is skipped.
      const json& type = member(stream, "codec_type");
      if (type == "video") read_video(stream, info);
      else if (type == "audio") read_audio(stream, info);
    }
  }
  struct stat st{};
  // If stat fails the size keeps its default; the probe result is still good to use.
  if (::stat(info.path.c_str(), &st) == 0) info.size = static_cast<uint64_t>(st.st_size);
  // Runs after the streams: the video stream's own rate is preferred, and the rate of the whole
  // file, audio included, serves only when that is absent.
  if (info.bit_rate == 0) info.bit_rate = unsigned_text(member(format, "bit_rate"));
  if (info.width == 0) return fail(display_text(path));
  return info;
}

}  // namespace bl
