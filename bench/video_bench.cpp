// Times the program's encode of a 20-second 720p clip (made by ffmpeg's lavfi test source, with
// AAC audio) against ffmpeg run directly with the same argument vector, alternating, in one
// run, and prints the ratio of the medians of rounds in which the two take turns (target <= 1.02:
// the wrapper costs nothing).
// The program's encode runs from the start request to the applied outcome: launch, progress
// and log reading, the wait and the ffprobe check of the output; the check is timed alone too,
// since starting ffprobe (215 shared libraries here) is a cost of its own.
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

constexpr std::string_view ROWS =
    "usage: video_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Makes a 20-second 720p clip with ffmpeg in a new folder inside FOLDER (an existing folder;\n"
    "default $TMPDIR or /tmp), times this row and removes it again:\n"
    "  encode  the program's encode of the clip, from the start request to the applied outcome,\n"
    "          against ffmpeg run directly with the same arguments (target <= 1.02x); and the\n"
    "          ffprobe check of an output alone, a share of ours\n";

}  // namespace

int program_main(int argc, char** argv) {
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_video_bench");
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
  fmt::print("folder {}\n{}\nffmpeg", root.string(), load_average_line());
  for (size_t i = 1; i < direct.size(); ++i) fmt::print(" {}", direct[i]);
  fmt::print("\n");

  const auto encode = [&] {
    start_video_job(jobs, 0);
    poll_until(jobs, [&] { return jobs[0].outcome.has_value(); });
    if (!jobs[0].succeeded) fmt::print(stderr, "{}\n", *jobs[0].outcome);
    return jobs[0].succeeded;
  };
  // The check alone reads an output of its own, kept aside, so that it can run in any turn.
  const std::string checked = (root / "checked.mp4").string();
  if (!encode() || !fs::copy_file(*output, checked)) return 1;
  const std::vector<double> medians =
      timed_row("encode, 20 s 720p clip", rounds, {"ours", encode},
                {{"ffmpeg, same arguments", [&] { return run_tool(direct); }, 1.02},
                 {"ffprobe check alone", [&] { return check_output(*ffprobe, checked) == OutputCheck::Valid; }}},
                [&] { fs::remove(*output); });
  fmt::print("{:<40} of ours, the ffprobe check {:.3f} s: ratio without it {:.3f}\n", "", medians[2],
             (medians[0] - medians[2]) / medians[1]);
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
