// The video jobs in the frame: creating them from the item menu, the logic step, the panel and
// the job windows with what they ask for.
#include "app/features/video.h"

#include "app/app.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/launch.h"
#include "video/ui/video_ui.h"

namespace bl {

namespace {

constexpr Text VIDEO_TITLE{"Video compression", "Compression video"};

// The chooser starts in the job's own output folder, else beside the source, else in ".":
// `/videos/clip.mp4` with no folder set opens on `/videos`. The dialog keeps the job's id and not
// a reference, because the job list can change while the chooser is open.
void choose_output_folder(App& app, const VideoJob& job) {
  std::string start = job.settings.output_folder.value_or(has_parent(job.source) ? parent_path(job.source) : ".");
  app.dialog = Dialog{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::VideoOutput,
                                      .path = std::move(start),
                                      .video_job = job.id}};
}

}  // namespace

void compress_video(App& app, const std::string& path) {
  // Both tools must be found before anything is created: a miss shows its message and leaves the
  // job list and `last_id` as they were.
  const std::optional<std::string> ffmpeg = find_video_tool("ffmpeg");
  if (!ffmpeg) {
    return show_message_dialog(app, tr(VIDEO_TITLE),
                               tr("ffmpeg not found (neither next to the executable nor on PATH). Install ffmpeg "
                                  "(https://ffmpeg.org) then try again.",
                                  "ffmpeg introuvable (ni a cote de l'executable, ni dans le PATH). Installez ffmpeg "
                                  "(https://ffmpeg.org) puis reessayez."));
  }
  const std::optional<std::string> ffprobe = find_video_tool("ffprobe");
  if (!ffprobe) {
    return show_message_dialog(app, tr(VIDEO_TITLE),
                               tr("ffprobe not found (neither next to the executable nor on PATH). It ships alongside "
                                  "ffmpeg.",
                                  "ffprobe introuvable (ni a cote de l'executable, ni dans le PATH). Il est fourni "
                                  "avec ffmpeg."));
  }
  // The id is raised before use, so the first job gets 1. The counter does not go down when a job
  // is removed, which keeps a late answer for an old id from reaching a newer job.
  add_video_job(app.features.video->jobs, open_video_job(++app.features.video->last_id, path, VideoTools{*ffmpeg, *ffprobe},
                                               app.features.video->last_settings, frame_wake(app)));
}

void poll_video_step(App& app) {
  if (poll_video_jobs(app.features.video->jobs)) schedule_repaint(app);
}

void video_jobs_panel_contents(App& app) {
  // Positions in the job list, not ids: with jobs 0, 1 and 2 of which 0 and 2 are minimized, this
  // holds 0 and 2. They stay valid while the panel draws, as the requests are applied afterwards.
  std::vector<std::size_t> minimized;
  for (std::size_t i = 0; i < app.features.video->jobs.size(); ++i)
    if (app.features.video->jobs[i].minimized) minimized.push_back(i);
  VideoRequests requests;
  video_jobs_panel(minimized, app.features.video->jobs, current_colors(), requests);
  apply_video_requests(app.features.video->jobs, app.features.video->last_settings, requests);
}

void video_windows_step(App& app) {
  std::vector<VideoWindowFlags> flags;
  video_job_windows(app.features.video->jobs, flags);
  VideoRequests requests;
  // Flags and jobs are matched by position, so the loop just collects ids and the list is changed
  // after it. Removing job 0 on the spot would pair the flags of job 1 with the job that followed
  // it.
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const VideoJob& job = app.features.video->jobs[i];
    if (flags[i].open_folder && job.output_path && has_parent(*job.output_path))
      (void)open_with_default_program(parent_path(*job.output_path), {});
    if (flags[i].browse) choose_output_folder(app, job);
    if (flags[i].start) requests.start.push_back(job.id);
    if (flags[i].cancel) requests.cancel.push_back(job.id);
    if (flags[i].remove) requests.remove.push_back(job.id);
  }
  apply_video_requests(app.features.video->jobs, app.features.video->last_settings, requests);
}

FeatureRow video_feature() {
  return {.name = "video_jobs", .layer = FeatureLayer{10}, .poll = poll_video_step, .draw = video_windows_step};
}

}  // namespace bl
