// Owns: the video jobs seen from the application: their state's owner, creating a job from the
// item menu, the frame-logic step, the panel's contents, the job windows with what they ask
// for, and their row.
// Does not: probe, encode or draw (video/ and video/ui do).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/features.h"
#include "video/video.h"

namespace bl {

struct VideoFeature {
  std::vector<VideoJob> jobs;
  std::uint64_t last_id = 0;
  std::optional<VideoSettings> last_settings;  // what the next job starts with
};

// The item menu's "Compress video...": a new video job on `path` once ffmpeg and ffprobe are
// found.
void compress_video(App& app, const std::string& path);
// The frame logic's video step; the video jobs panel's contents; the job windows and their requests.
void poll_video_step(App& app);
void video_jobs_panel_contents(App& app);
void video_windows_step(App& app);
// Its row in the feature table.
FeatureRow video_feature();

}  // namespace bl
