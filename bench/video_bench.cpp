// Times the program's encode of a 20-second 720p clip (made by ffmpeg's lavfi test source, with
// AAC audio) against ffmpeg run directly with the same argument vector, alternating, in one
// run, and prints the ratio of the medians (target <= 1.02: the wrapper costs nothing).
// The program's encode runs from the start request to the applied outcome: launch, progress
// and log reading, the wait and the ffprobe check of the output; the check is timed alone too,
// since starting ffprobe (215 shared libraries here) is a cost of its own.
// Usage: video_bench [folder for the temporary files, default $TMPDIR or /tmp] [rounds, default 3]
#include "bench_support.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "video/video.h"

namespace bl {

namespace {
namespace fs = std::filesystem;

// Polls as the frame logic does (here every millisecond, not once a frame) until `done`.
template <class Done>
void poll_until(std::vector<VideoJob>& jobs, Done done) {
  while (!done()) {
    poll_video_jobs(jobs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}
}  // namespace

int program_main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const ScratchFolder scratch(argc, argv, "brisklane_video_bench");
  if (scratch.path.empty()) return 1;
  const fs::path& root = scratch.path;

  const std::optional<std::string> ffmpeg = find_video_tool("ffmpeg");
  const std::optional<std::string> ffprobe = find_video_tool("ffprobe");
  if (!ffmpeg || !ffprobe) {
    fmt::print(stderr, "ffmpeg and ffprobe are needed\n");
    return 1;
  }
  const std::string clip = (root / "clip.mp4").string();
  if (!run_tool({*ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                 "testsrc=size=1280x720:rate=30:duration=20", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                 "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", clip})) {
    fmt::print(stderr, "cannot make the test clip\n");
    return 1;
  }

  // The job as the compression window makes it: both probes, default settings.
  std::vector<VideoJob> jobs;
  jobs.push_back(open_video_job(1, clip, {*ffmpeg, *ffprobe}, std::nullopt));
  poll_until(jobs, [&] { return !jobs[0].analysis; });
  if (!jobs[0].info) {
    fmt::print(stderr, "cannot analyze the clip: {}\n", jobs[0].analysis_error.value_or("?"));
    return 1;
  }
  const VideoJob& job = jobs[0];
  const std::optional<std::string> output = compress_output_name(*job.info, job.settings);
  if (!output) return 1;
  std::vector<std::string> direct{*ffmpeg};
  for (std::string& arg : build_ffmpeg_args(job.settings, *job.info, job.encoders, job.hwaccel_ok, *output))
    direct.push_back(std::move(arg));
  fmt::print("folder {}, {} rounds, medians, load average {:.2f}\nffmpeg", root.string(), rounds, load_average());
  for (size_t i = 1; i < direct.size(); ++i) fmt::print(" {}", direct[i]);
  fmt::print("\n");

  std::vector<double> ours, theirs, check;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(seconds([&] {
      start_video_job(jobs, 0);
      poll_until(jobs, [&] { return jobs[0].outcome.has_value(); });
      if (!jobs[0].succeeded) fmt::print(stderr, "{}\n", *jobs[0].outcome);
      return jobs[0].succeeded;
    }));
    // Once more, alone: what the ffprobe check of the output costs within ours.
    check.push_back(seconds([&] { return check_output(*ffprobe, *output) == OutputCheck::Valid; }));
    fs::remove(*output);
    theirs.push_back(seconds([&] { return run_tool(direct); }));
    fs::remove(*output);
  }
  fmt::print("{:<34} ours {:8.3f} s   {:<22} {:8.3f} s   ratio {:.3f} (load average {:.2f})\n",
             "encode, 20 s 720p clip", median(ours), "ffmpeg, same arguments", median(theirs),
             median(ours) / median(theirs), load_average());
  fmt::print("{:<34} {:8.3f} s of ours: ratio without it {:.3f}\n", "of which the ffprobe check", median(check),
             (median(ours) - median(check)) / median(theirs));
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
