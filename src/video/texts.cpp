/*
 * Builds the strings that the job window and the jobs panel display, from plain values or from a
 * whole job. encoder_line calls pick_encoder and estimated_size each time, so it follows the
 * settings as they are at that moment.
 */
#include <fmt/format.h>

#include "core/format.h"
#include "core/text.h"
#include "video/video.h"

namespace bl {

std::string encode_progress_text(double speed, double fps, std::string_view bitrate) {
  // The format string is chosen at run time by language, hence fmt::runtime; both versions must
  // take the same arguments in the same order.
  return fmt::format(fmt::runtime(tr("{:.1f}x - {} fps - {}", "{:.1f}x - {} im/s - {}")), speed, fps,
                     bitrate.empty() ? std::string_view("-") : bitrate);
}

std::string audio_track_label(size_t index, const std::vector<AudioTrack>& tracks) {
  std::string label = fmt::format("#{}", index + 1);
  // An index past the end is allowed and leaves the number alone, so a stored choice can be shown
  // without its track.
  if (index < tracks.size() && !tracks[index].language.empty()) label += " - " + tracks[index].language;
  return label;
}

std::string track_chip_text(const AudioTrack& track) {
  if (track.language.empty()) return fmt::format("{} {}ch", track.codec, track.channels);
  return fmt::format("{} {} {}ch", track.language, track.codec, track.channels);
}

std::string encoder_line(const VideoJob& job) {
  std::string line = fmt::format(fmt::runtime(tr("Encoder: {}", "Encodeur : {}")),
                                 pick_encoder(job.settings.codec, job.settings.backend, job.encoders));
  // Before the probe has reported there is nothing to estimate from, so the line stops at the
  // encoder.
  if (!job.info) return line;
  if (const std::optional<uint64_t> bytes = estimated_size(*job.info, job.settings))
    line += fmt::format(fmt::runtime(tr("  -  Estimated size: ~{}", "  -  Taille estimee : ~{}")), format_size(*bytes));
  return line;
}

}  // namespace bl
