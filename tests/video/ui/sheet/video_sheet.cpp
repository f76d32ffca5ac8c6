// A video job's window configuring, encoding (a fake ffmpeg printing progress) and ended, and the
// video jobs panel during that encode, in a real GLFW/OpenGL window; one PNG each.
// Usage: video_sheet PREFIX (under xvfb-run when there is no display).
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/text.h"
#include "support/gl_sheet.h"
#include "video/ui/video_ui.h"
#include "support/wait.h"

namespace bl {

namespace {

constexpr int WIDTH = 1000;
constexpr int HEIGHT = 760;

std::string make_folder() {
  char pattern[] = "/tmp/video_sheet_XXXXXX";
  return ::mkdtemp(pattern);
}

// Prints a few progress blocks and log lines, then waits to be killed.
std::string fake_ffmpeg(const std::string& folder) {
  const std::string path = folder + "/ffmpeg";
  std::ofstream(path) << "#!/bin/sh\n"
                         "printf 'Input #0, mov,mp4,m4a,3gp,3g2,mj2, from holiday.mp4:\\n  Duration: 00:01:00.00\\n' >&2\n"
                         "printf 'Stream #0:0: Video: h264 (High), yuv420p, 1920x1080, 8000 kb/s, 29.97 fps\\n' >&2\n"
                         "printf 'fps=61.5\\nbitrate=2304.6kbits/s\\nout_time_us=25400000\\nspeed=2.05x\\n"
                         "progress=continue\\n'\nexec sleep 60\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

VideoJob sample_job(std::uint64_t id, const std::string& folder, const std::string& ffmpeg) {
  VideoJob job = new_video_job(id, folder + "/holiday.mp4", {ffmpeg, "/usr/bin/ffprobe"}, std::nullopt);
  VideoInfo info;
  info.path = job.source;
  info.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
  info.width = 1920;
  info.height = 1080;
  info.duration = 60;
  info.bit_rate = 8'000'000;
  info.size = 61'440'000;
  info.video_codec = "h264";
  info.fps = 29.97;
  info.audio_codec = "aac";
  info.audio_tracks = {{"aac", "eng", 2}, {"ac3", "fre", 6}};
  job.info = info;
  job.settings.resolution = ResolutionPreset::P720;
  return job;
}

void draw_windows(std::vector<VideoJob>& jobs) {
  std::vector<VideoWindowFlags> flags;
  // Tall enough to show the whole body, progress and log included.
  for (const VideoJob& job : jobs) {
    const std::string id = std::filesystem::path(job.source).filename().string() + "##video_compress_" +
                           std::to_string(job.id);
    ImGui::SetWindowPos(id.c_str(), ImVec2(20, 10));
    ImGui::SetWindowSize(id.c_str(), ImVec2(700, 740));
  }
  video_job_windows(jobs, flags);
}

void draw_panel(std::vector<VideoJob>& jobs) {
  std::vector<size_t> minimized;
  for (size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].minimized) minimized.push_back(i);
  const float height = std::min(62.0f * minimized.size() + 16.0f, 198.4f) * pt(1);
  const ThemeColors colors = current_colors();
  ImGui::SetNextWindowPos(ImVec2(0, HEIGHT - height));
  ImGui::SetNextWindowSize(ImVec2(WIDTH, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(12), pt(8)));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colors.bar_background.packed());
  ImGui::Begin("Video jobs###video_jobs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  VideoRequests out;
  video_jobs_panel(minimized, jobs, colors, out);
  ImGui::End();
}

}  // namespace

}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(WIDTH, HEIGHT, "Brisklane video");
  if (!window.ok()) return 1;
  const std::string folder = make_folder();
  const std::string ffmpeg = fake_ffmpeg(folder);
  Look look;
  apply_style(look, Theme::Dark, 15, 1.0f);
  UI_LANG.store(1);
  int failures = 0;
  const auto shoot = [&](const std::string& name, const std::function<void()>& body) {
    window.frames(look, 6, body);
    if (!window.write_png(std::string(argv[1]) + "-" + name + ".png")) ++failures;
  };

  std::vector<VideoJob> jobs;
  jobs.push_back(sample_job(1, folder, ffmpeg));
  shoot("window-configuring", [&] { draw_windows(jobs); });

  std::optional<VideoSettings> last;
  request_video_start(jobs, 0, last);
  wait_until([&] {
    poll_video_jobs(jobs);
    return jobs[0].percent != 0;
  });
  shoot("window-encoding", [&] { draw_windows(jobs); });

  // A second job queued behind it, and the first minimized: the panel shows both.
  jobs.push_back(sample_job(2, folder, ffmpeg));
  jobs[1].source = folder + "/birthday.mov";
  request_video_start(jobs, 1, last);
  jobs[0].minimized = true;
  shoot("panel-encoding", [&] { draw_panel(jobs); });

  cancel_or_remove_video_job(jobs, 0);
  wait_until([&] {
    poll_video_jobs(jobs);
    return jobs[0].outcome.has_value();
  });
  // The queued job started when the first ended; end it too, then show the first window ended.
  remove_video_job(jobs, 1);
  jobs[0].minimized = false;
  jobs[0].log.push_back("Conversion failed!");
  shoot("window-ended", [&] { draw_windows(jobs); });
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
