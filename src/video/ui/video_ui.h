// Owns: the video compression window, its settings grid and the video jobs panel: they draw
// from the jobs and fill request records.
// Does not: carry out a request (the application does) or hold state of its own.
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "video/video.h"
#include "view/view.h"

namespace bl {

// What one job window asked for in a frame; the minimize button writes the job at once.
struct VideoWindowFlags {
  bool remove = false;
  bool start = false;
  bool cancel = false;
  bool open_folder = false;
  bool browse = false;  // "Browse...": choose the output folder
};

// The eleven rows of settings; `browse` is set by "Browse...".
void video_settings_grid(VideoSettings& settings, std::uint64_t id, const std::vector<AudioTrack>& tracks, bool& browse);

// The body of a job's window (header, one of the four views, footer).
void video_compress_window(VideoJob& job, const std::string& file_name, VideoWindowFlags& flags);

// One window per job not minimized ("{name}##video_compress_{id}", 620 x 620 at first, at least
// 480 x 380), each with its flags in `flags` (cleared first), in list order.
void video_job_windows(std::vector<VideoJob>& jobs, std::vector<VideoWindowFlags>& flags);

// The panel's body: one row per position of `minimized`, separators between them.
void video_jobs_body(std::span<const size_t> minimized, const std::vector<VideoJob>& jobs, const ThemeColors& colors,
                     VideoRequests& out);
// A scroll area filling the panel around video_jobs_body.
void video_jobs_panel(std::span<const size_t> minimized, const std::vector<VideoJob>& jobs, const ThemeColors& colors,
                      VideoRequests& out);

}  // namespace bl
