/*
 * Runs video jobs from creation through analysis and encoding to their final outcome, using either
 * the installed ffmpeg or shell scripts that act as it. What a worker reports travels through a
 * channel and reaches the job when poll_video_jobs runs, so the tests start something, poll until
 * a condition holds, and then read the job. A job vector acts as the queue: one job encodes while
 * others wait, and the end or removal of the encoding job starts the next. Tests that compare
 * outcome texts first set the global UI_LANG, because those texts depend on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/text.h"
#include "fake_tools.h"
#include "support/process.h"
#include "video/video.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {
namespace {

using namespace std::chrono_literals;

const VideoTools REAL{"/usr/bin/ffmpeg", "/usr/bin/ffprobe"};

// Polls the jobs as the frame logic does until `done` holds.
bool poll_until(std::vector<VideoJob>& jobs, const std::function<bool()>& done) {
  // The predicate reads the same vector that each step changes, so callers capture it by
  // reference. They assert the result before dereferencing an outcome that may still be empty.
  return step_until(done, [&] { poll_video_jobs(jobs); });
}

// Makes a real two-second 320x240 clip at 30 fps with H.264 video and AAC audio, for the tests in
// which ffprobe must find something that plays.
struct Clip {
  // Has to stay above path: members are initialised in declaration order, and path is built from
  // dir.
  TempDir dir;
  std::string path = (dir.path() / "clip.mp4").string();
  Clip() {
    ProcessResult made = run_process({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=2", "-c:v", "libx264", "-c:a", "aac", "-shortest",
                                      path});
    // A constructor cannot hold an ASSERT, which returns from the function with a value-less
    // failure, so a failed ffmpeg run is recorded here and the test goes on.
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
};

// A configured job on a 10-second source whose ffmpeg and ffprobe are the given tools.
VideoJob ready_job(std::uint64_t id, const std::string& source, const VideoTools& tools) {
  // No analysis is started: the info that a probe would deliver is filled in by hand, so the
  // source path need not name an existing file.
  VideoJob job = new_video_job(id, source, tools, std::nullopt);
  VideoInfo info;
  info.path = source;
  info.width = 320;
  info.height = 240;
  // Progress is measured against this length: a script that prints out_time_us=5000000 has done 5
  // of 10 seconds, which is 50 percent.
  info.duration = 10;
  job.info = info;
  // Must follow the info, since the name is built from it: "in.mp4" with height 240 becomes
  // "in_h264_240p.mp4".
  refresh_output_path(job);
  return job;
}

// The index is checked first, so a position past the end counts as not ended instead of reading
// beyond the vector.
bool ended(const std::vector<VideoJob>& jobs, size_t i) { return i < jobs.size() && jobs[i].outcome.has_value(); }

TEST(VideoJobs, RealClipIsAnalysedEncodedAndChecked) {
  UI_LANG = 1;
  Clip clip;
  std::vector<VideoJob> jobs;
  add_video_job(jobs, open_video_job(1, clip.path, REAL, std::nullopt));
  // Until the probe answers there is no height to build a name from, and the output path is simply
  // the source path.
  EXPECT_EQ(jobs[0].output_path, clip.path);
  // The analysis member empties when its channel has closed, so after this wait either info or
  // analysis_error tells how the probe went.
  ASSERT_TRUE(poll_until(jobs, [&] { return !jobs[0].analysis; }));
  ASSERT_TRUE(jobs[0].info) << jobs[0].analysis_error.value_or("");
  EXPECT_EQ(jobs[0].info->width, 320u);
  EXPECT_EQ(jobs[0].info->height, 240u);
  EXPECT_NEAR(jobs[0].info->fps, 30, 0.01);
  EXPECT_EQ(jobs[0].info->audio_codec, "aac");
  EXPECT_EQ(jobs[0].output_path, (clip.dir.path() / "clip_h264_240p.mp4").string());

  std::optional<VideoSettings> last;
  jobs[0].settings.speed = SpeedPreset::Fast;
  // The software encoder keeps the result independent of the graphics hardware of the machine
  // running the test.
  jobs[0].settings.backend = VideoBackend::Software;
  request_video_start(jobs, 0, last);
  // Starting a job also stores its settings in `last`, from which a later job can take its
  // defaults.
  EXPECT_EQ(last, jobs[0].settings);
  ASSERT_EQ(job_state(jobs[0]), VideoJobState::Encoding);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
  EXPECT_TRUE(jobs[0].succeeded) << *jobs[0].outcome;
  EXPECT_TRUE(jobs[0].outcome->starts_with("Done in ")) << *jobs[0].outcome;
  EXPECT_FALSE(jobs[0].outcome->contains("not verified"));
  EXPECT_EQ(jobs[0].percent, 100.0f);
  EXPECT_FALSE(jobs[0].log.empty());
  EXPECT_EQ(check_output(REAL.ffprobe, (clip.dir.path() / "clip_h264_240p.mp4").string()), OutputCheck::Valid);
  // The produced file now holds the planned name.
  EXPECT_EQ(jobs[0].output_path, (clip.dir.path() / "clip_h264_240p (1).mp4").string());
}

TEST(VideoJobs, FailedRunRemovesItsPartialFile) {
  UI_LANG = 1;
  TempDir dir;
  // The loop leaves the final argument, the output path, in $last. The script then reports 5 of 10
  // seconds, writes one real line and two blank ones to stderr, leaves a file behind and fails
  // with code 1.
  const std::string ffmpeg = write_script(dir, "ffmpeg",
                                          "for last; do :; done\n"
                                          "printf 'out_time_us=5000000\\nprogress=continue\\n'\n"
                                          "printf 'Error while encoding\\n   \\n\\n' >&2\n"
                                          "printf partial > \"$last\"\nexit 1\n");
  std::vector<VideoJob> jobs;
  jobs.push_back(ready_job(1, (dir.path() / "in.mp4").string(), {ffmpeg, REAL.ffprobe}));
  // Copied before the run, because the job's own path can move on to another free name once the
  // run has ended.
  const std::string output = *jobs[0].output_path;
  start_video_job(jobs, 0);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
  EXPECT_FALSE(jobs[0].succeeded);
  EXPECT_TRUE(jobs[0].outcome->starts_with("Failed (code 1) after ")) << *jobs[0].outcome;
  EXPECT_TRUE(jobs[0].outcome->ends_with(" - partial file removed.")) << *jobs[0].outcome;
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(jobs[0].log, (std::deque<std::string>{"Error while encoding"}));  // blank lines skipped
  // A failure leaves the percentage at the last reported progress, here 5000000 of 10000000
  // microseconds.
  EXPECT_EQ(jobs[0].percent, 50.0f);
}

TEST(VideoJobs, AFileThatReplacedTheOutputIsKept) {
  UI_LANG = 1;
  TempDir dir;
  // ffmpeg fails after another program put its own file at the output path.
  const std::string ffmpeg = write_script(dir, "ffmpeg", "for last; do :; done\nprintf theirs > \"$last\"\nexit 2\n");
  std::vector<VideoJob> jobs;
  jobs.push_back(ready_job(1, (dir.path() / "in.mp4").string(), {ffmpeg, REAL.ffprobe}));
  const std::string output = *jobs[0].output_path;
  start_video_job(jobs, 0);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
  EXPECT_TRUE(jobs[0].outcome->ends_with(" - partial file removed.")) << *jobs[0].outcome;

  // Present at launch (the name was taken between the plan and the launch) and replaced since.
  std::filesystem::remove(output);
  const std::string replacing = write_script(
      dir, "ffmpeg2", "for last; do :; done\nrm -f \"$last\"\nprintf theirs > \"$last\"\nexit 2\n");
  jobs[0].ffmpeg_path = replacing;
  // Occupies the plain name before the launch, so the start has to choose another one. The failed
  // run then removes the file under the chosen name and leaves this one alone.
  dir.write("in_h264_240p.mp4", "old");
  jobs[0].info->path = (dir.path() / "in.mp4").string();
  // All names but the plain one free: start picks "(1)"; make the plain one the target instead.
  jobs[0].settings.output_folder = dir.str();
  // The same job is started a second time. The wait below relies on the start clearing the first
  // run's outcome, which would otherwise already satisfy it.
  start_video_job(jobs, 0);
  // Read after the start, because launching plans the name again and the earlier path may no
  // longer be the target.
  const std::string second = *jobs[0].output_path;
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
  EXPECT_TRUE(jobs[0].outcome->ends_with(" - partial file removed.")) << *jobs[0].outcome;
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "in_h264_240p.mp4"));
}

// A job queued while its probe had not answered ends with an error when its turn comes, and the
// queue goes on with the next one instead of picking it again for ever.
TEST(VideoJobs, AWaitingJobWithoutAProbeResultEndsWithAnError) {
  UI_LANG = 1;
  TempDir dir;
  const std::string fails = write_script(dir, "quick", "exit 3\n");
  std::vector<VideoJob> jobs;
  // Created without an analysis channel or info, so no amount of polling could ever make this job
  // ready.
  jobs.push_back(new_video_job(1, (dir.path() / "a.mp4").string(), {fails, REAL.ffprobe}, std::nullopt));
  jobs.push_back(ready_job(2, (dir.path() / "b.mp4").string(), {fails, REAL.ffprobe}));
  // Set by hand, since nothing is encoding that would make a normal start request queue the jobs.
  for (VideoJob& job : jobs) job.waiting = true;
  start_video_job(jobs, 0);
  ASSERT_EQ(job_state(jobs[0]), VideoJobState::Ended);
  EXPECT_FALSE(jobs[0].succeeded);
  EXPECT_EQ(*jobs[0].outcome, "Cannot start: the video has not been analyzed.");
  // Puts the job back in the queue, so that the same refusal is also tested when the queue itself
  // picks the job rather than a direct start.
  jobs[0].outcome.reset();
  jobs[0].waiting = true;
  // Index 99 is past the end and matches no job, so nothing is cancelled.
  cancel_or_remove_video_job(jobs, 99);  // the rule for the next waiting job runs
  EXPECT_EQ(job_state(jobs[0]), VideoJobState::Ended);
  // The second job's script exits at once with code 3; what counts here is that it left the queue
  // although the job ahead of it could not start.
  EXPECT_NE(job_state(jobs[1]), VideoJobState::Waiting);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 1); }));

  std::vector<VideoJob> alone;
  alone.push_back(new_video_job(3, (dir.path() / "c.mp4").string(), {fails, REAL.ffprobe}, std::nullopt));
  start_video_job(alone, 0);
  EXPECT_EQ(job_state(alone[0]), VideoJobState::Configuring) << "not queued: it simply cannot start yet";
}

TEST(VideoJobs, CancelEndsCanceledAndStartsTheNextWaitingJob) {
  UI_LANG = 1;
  TempDir dir;
  // With exec the launched process becomes sleep itself. Without it, killing the shell could leave
  // sleep running with the output pipe still open. The line printed first gives 1 of 10 seconds,
  // or 10 percent.
  const std::string slow = write_script(dir, "ffmpeg", "printf 'out_time_us=1000000\\n'\nexec sleep 30\n");
  const std::string fails = write_script(dir, "quick", "exit 3\n");
  std::vector<VideoJob> jobs;
  std::optional<VideoSettings> last;
  jobs.push_back(ready_job(1, (dir.path() / "a.mp4").string(), {slow, REAL.ffprobe}));
  jobs.push_back(ready_job(2, (dir.path() / "b.mp4").string(), {fails, REAL.ffprobe}));
  jobs.push_back(ready_job(3, (dir.path() / "c.mp4").string(), {fails, REAL.ffprobe}));
  // The first request finds nothing encoding and starts; the next two find a running encode, so
  // they wait and are minimized.
  request_video_start(jobs, 0, last);
  request_video_start(jobs, 1, last);
  request_video_start(jobs, 2, last);
  EXPECT_EQ(job_state(jobs[0]), VideoJobState::Encoding);
  for (size_t i : {1, 2}) {
    EXPECT_EQ(job_state(jobs[i]), VideoJobState::Waiting);
    EXPECT_TRUE(jobs[i].minimized);
  }
  // Progress proves that the script is running, so the cancel below hits a live process and not
  // one still being launched.
  ASSERT_TRUE(poll_until(jobs, [&] { return jobs[0].percent > 0; }));

  // Cancelling a waiting job removes it.
  apply_video_requests(jobs, last, {.cancel = {3}});
  ASSERT_EQ(jobs.size(), 2u);
  apply_video_requests(jobs, last, {.cancel = {1}});
  EXPECT_EQ(job_state(jobs[0]), VideoJobState::Encoding);  // until the worker reports
  EXPECT_EQ(job_state(jobs[1]), VideoJobState::Waiting);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
  EXPECT_EQ(*jobs[0].outcome, "Canceled.");
  // The next waiting job started in the same poll.
  EXPECT_NE(job_state(jobs[1]), VideoJobState::Waiting);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 1); }));
  EXPECT_TRUE(jobs[1].outcome->starts_with("Failed (code 3) after ")) << *jobs[1].outcome;
  // This script never creates an output file, so there is nothing to remove and the outcome must
  // not mention one.
  EXPECT_FALSE(jobs[1].outcome->contains("partial"));
}

TEST(VideoJobs, OutputCheckTellsNoDurationFromUnreadable) {
  TempDir dir;
  // Each fake ffprobe exits with 0, so the verdict comes from the printed text alone: a positive
  // duration is valid, zero or N/A is invalid, and no text at all means the file could not be
  // read.
  const struct {
    const char* ffprobe_prints;
    OutputCheck check;
  } cases[] = {
      {"12.5\\n", OutputCheck::Valid},
      {"0.000000\\n", OutputCheck::Invalid},
      {"N/A\\n", OutputCheck::Invalid},  // opened, no duration (a cut Matroska file)
      {"", OutputCheck::Unreadable},      // could not open it (an MP4 without its index)
  };
  for (const auto& c : cases) {
    const std::string ffprobe = write_script(dir, "ffprobe", fmt::format("printf '{}'\n", c.ffprobe_prints));
    EXPECT_EQ(check_output(ffprobe, "/any"), c.check) << c.ffprobe_prints;
  }
  // A tool that cannot be launched says nothing about the file, so this result is kept apart from
  // Unreadable.
  EXPECT_EQ(check_output("/nonexistent/ffprobe", "/any"), OutputCheck::NotRun);
}

TEST(VideoJobs, CancelRemovesOnlyAnUnreadablePartialFile) {
  UI_LANG = 1;
  Clip clip;
  // The verdict on the leftover file comes from the real ffprobe: plain text cannot be opened and
  // is removed, while a copy of the real clip can be and is kept.
  const struct {
    const char* writes;  // shell command with the output path as $last
    bool kept;
  } cases[] = {
      {"printf 'mdat, no index' > \"$last\"", false},
      {"cp \"$CLIP\" \"$last\"", true},  // a file that plays stays, as ffmpeg left it
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The file is written before the progress line, so once the percentage rises above zero the
    // output is known to exist. Then exec sleep keeps the process alive until it is cancelled.
    const std::string ffmpeg = write_script(
        dir, "ffmpeg",
        fmt::format("for last; do :; done\nCLIP='{}'\n{}\nprintf 'out_time_us=1000000\\n'\nexec sleep 30\n", clip.path,
                    c.writes));
    std::vector<VideoJob> jobs;
    jobs.push_back(ready_job(1, (dir.path() / "in.mp4").string(), {ffmpeg, REAL.ffprobe}));
    const std::string output = *jobs[0].output_path;
    start_video_job(jobs, 0);
    ASSERT_TRUE(poll_until(jobs, [&] { return jobs[0].percent > 0; }));
    cancel_or_remove_video_job(jobs, 0);
    ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
    EXPECT_EQ(*jobs[0].outcome, "Canceled.");
    EXPECT_EQ(std::filesystem::exists(output), c.kept) << c.writes;
  }
}

TEST(VideoJobs, CancelledRealMp4EncodeLeavesNoFile) {
  UI_LANG = 1;
  TempDir dir;
  const std::string source = (dir.path() / "long.mp4").string();
  ProcessResult made = run_process({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "testsrc=size=640x360:rate=30:duration=60", "-c:v", "libx264", "-preset",
                                    "ultrafast", source});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<VideoJob> jobs;
  jobs.push_back(ready_job(1, source, REAL));
  // ready_job assumes 320x240 and 10 seconds. These values match the real source, so the scaling
  // settings and the percentage are worked out from its true size and length.
  jobs[0].info->width = 640;
  jobs[0].info->height = 360;
  jobs[0].info->duration = 60;
  jobs[0].settings.backend = VideoBackend::Software;
  jobs[0].settings.speed = SpeedPreset::Max;  // slow enough to be cut half way
  start_video_job(jobs, 0);
  // Read after the start, since the name planned by ready_job was for a height of 240 and the
  // launch plans it anew.
  const std::string output = *jobs[0].output_path;
  // Also stops when the job ends, so an early failure shows up in the next assertion with its
  // outcome text.
  ASSERT_TRUE(poll_until(jobs, [&] { return jobs[0].percent > 0 || ended(jobs, 0); }));
  // The streamed outcome is evaluated only if the assertion fails, which is just when it holds a
  // value.
  ASSERT_FALSE(ended(jobs, 0)) << *jobs[0].outcome;
  // Without this check, the missing file at the end would prove nothing, as ffmpeg might not have
  // created it yet.
  ASSERT_TRUE(std::filesystem::exists(output));
  cancel_or_remove_video_job(jobs, 0);
  ASSERT_TRUE(poll_until(jobs, [&] { return ended(jobs, 0); }));
  EXPECT_EQ(*jobs[0].outcome, "Canceled.");
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(VideoJobs, RemovingTheEncodingJobStartsTheNextAtOnce) {
  TempDir dir;
  const std::string slow = write_script(dir, "ffmpeg", "exec sleep 30\n");
  std::vector<VideoJob> jobs;
  std::optional<VideoSettings> last;
  jobs.push_back(ready_job(1, (dir.path() / "a.mp4").string(), {slow, REAL.ffprobe}));
  jobs.push_back(ready_job(2, (dir.path() / "b.mp4").string(), {slow, REAL.ffprobe}));
  apply_video_requests(jobs, last, {.start = {1, 2}});
  EXPECT_EQ(job_state(jobs[1]), VideoJobState::Waiting);
  // The unknown id 99 is ignored. No poll follows, so the waiting job must be started within the
  // removal itself.
  apply_video_requests(jobs, last, {.remove = {1, 99}});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(job_state(jobs[0]), VideoJobState::Encoding);
  // An encoding job leaves the vector immediately, without waiting for its worker to report.
  remove_video_job(jobs, 0);
  EXPECT_TRUE(jobs.empty());
}

TEST(VideoJobs, LaunchFailuresEndJobsAndTheQueueGoesOn) {
  UI_LANG = 1;
  TempDir dir;
  const std::string slow = write_script(dir, "ffmpeg", "exec sleep 30\n");
  std::vector<VideoJob> jobs;
  std::optional<VideoSettings> last;
  jobs.push_back(ready_job(1, (dir.path() / "a.mp4").string(), {slow, REAL.ffprobe}));
  jobs.push_back(ready_job(2, (dir.path() / "b.mp4").string(), {"/nonexistent/ffmpeg", REAL.ffprobe}));
  jobs.push_back(ready_job(3, (dir.path() / "c.mp4").string(), {slow, REAL.ffprobe}));
  // Job 2 failed before; queueing it clears that outcome.
  jobs[1].outcome = "Canceled.";
  apply_video_requests(jobs, last, {.start = {1, 2, 3}});
  EXPECT_EQ(job_state(jobs[1]), VideoJobState::Waiting);
  // Removing job 1 shifts the others down, so index 0 is now job 2 and index 1 is job 3. This one
  // call tries job 2, records its failed launch and moves on to job 3.
  remove_video_job(jobs, 0);
  EXPECT_TRUE(jobs[0].outcome->starts_with("Could not launch ffmpeg: ")) << *jobs[0].outcome;
  EXPECT_EQ(job_state(jobs[1]), VideoJobState::Encoding);  // tried after the failed launch
  // Takes out the encoding job 3 and leaves the failed job 2 at index 0, so the job added next
  // gets index 1.
  remove_video_job(jobs, 1);

  // A job without info never starts.
  jobs.push_back(new_video_job(4, "/v/x.mp4", REAL, std::nullopt));
  start_video_job(jobs, 1);
  EXPECT_EQ(job_state(jobs[1]), VideoJobState::Configuring);
}

TEST(VideoJobs, NoFreeOutputNameRefusesToStart) {
  UI_LANG = 1;
  TempDir dir;
  std::vector<VideoJob> jobs;
  // The name is planned while the folder is still empty. The files written afterwards take every
  // candidate, which the start notices only because it looks again.
  jobs.push_back(ready_job(1, (dir.path() / "in.mp4").string(), REAL));
  dir.write("in_h264_240p.mp4", "");
  // Together with the plain name this fills all 10000 candidates, from no number up to "(9999)".
  for (int i = 1; i <= 9999; ++i) dir.write("in_h264_240p (" + std::to_string(i) + ").mp4", "");
  start_video_job(jobs, 0);
  // The refusal comes before any launch: there is no encode handle, the planned path is cleared,
  // and the outcome gives the reason.
  EXPECT_FALSE(jobs[0].encode);
  EXPECT_EQ(jobs[0].output_path, std::nullopt);
  EXPECT_TRUE(jobs[0].outcome->starts_with("Cannot start: every output name is taken in ")) << *jobs[0].outcome;
}

TEST(VideoJobs, CreationEventsAndTheLog) {
  std::vector<VideoJob> jobs;
  add_video_job(jobs, new_video_job(1, "/v/a.mp4", REAL, std::nullopt));
  add_video_job(jobs, new_video_job(2, "/v/b.mp4", REAL, std::nullopt));  // replaces the configuring one
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, 2u);
  // With an outcome the job no longer counts as configuring, so the next job is appended after it
  // instead of replacing it.
  jobs[0].outcome = "Canceled.";
  VideoSettings remembered;
  remembered.quality = 10;
  add_video_job(jobs, new_video_job(3, "/v/c.mp4", REAL, remembered));
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].settings.quality, 10u);
  // Remembered settings go to the new job alone; the earlier one keeps its defaults.
  EXPECT_EQ(jobs[0].settings, VideoSettings{});

  // The test holds the sending end itself, so it decides which events arrive and in what order,
  // without any worker.
  auto [to, from] = channel<VideoEvent>();
  jobs[1].analysis.emplace(std::move(from));
  to.send({VideoEvent::Encoders{{"h264_nvenc"}, true}});
  // Log lines belong to an encode; one that arrives on the analysis channel must not reach the
  // job's log.
  to.send({VideoEvent::Log{"dropped"}});
  poll_video_jobs(jobs);
  EXPECT_EQ(jobs[1].output_path, "/v/c.mp4");  // no info yet
  EXPECT_EQ(jobs[1].encoders, std::vector<std::string>{"h264_nvenc"});
  EXPECT_TRUE(jobs[1].log.empty());
  VideoInfo info;
  info.path = "/nonexistent/c.mp4";
  info.width = 1920;
  info.height = 1080;
  to.send({VideoEvent::Info{info}});
  // An error that follows the info is recorded beside it and does not undo the name already
  // planned from that info.
  to.send({VideoEvent::Error{"late"}});
  EXPECT_TRUE(poll_video_jobs(jobs));
  EXPECT_EQ(jobs[1].output_path, "/nonexistent/c_h264_1080p.mp4");
  EXPECT_EQ(jobs[1].analysis_error, "late");
  { auto drop = std::move(to); }
  // The sender was destroyed at the end of the block above, which closes the channel. The analysis
  // is dropped and, with no encode either, the poll reports false.
  EXPECT_FALSE(poll_video_jobs(jobs));
  EXPECT_FALSE(jobs[1].analysis);

  auto [encode_to, encode_from] = channel<VideoEvent>();
  jobs[1].encode.emplace(EncodeHandle{std::move(encode_from), std::make_shared<SharedProcess>(),
                                      std::make_shared<std::atomic<bool>>(false)});
  // No process stands behind this handle, so it is marked as already reaped and there is nothing
  // left to wait for.
  jobs[1].encode->process->reaped = true;
  // One line more than the log keeps: of 501 lines, "1" is dropped and "2" to "501" remain, which
  // is 500.
  for (int i = 1; i <= 501; ++i) encode_to.send({VideoEvent::Log{std::to_string(i)}});
  EXPECT_TRUE(poll_video_jobs(jobs));
  ASSERT_EQ(jobs[1].log.size(), 500u);
  EXPECT_EQ(jobs[1].log.front(), "2");
  EXPECT_EQ(jobs[1].log.back(), "501");
  { auto drop = std::move(encode_to); }
  EXPECT_TRUE(poll_video_jobs(jobs));  // gone without Finished: still encoding
  EXPECT_TRUE(jobs[1].encode);
}

TEST(VideoJobs, OutputNameFollowsSettingsAndFolder) {
  TempDir dir;
  VideoJob job = ready_job(1, (dir.path() / "in.mp4").string(), REAL);
  EXPECT_EQ(job.output_path, (dir.path() / "in_h264_240p.mp4").string());
  job.settings.mkv = true;
  // Changing a setting leaves the stored path as it was; this call plans it again, here with the
  // other extension.
  refresh_output_path(job);
  EXPECT_EQ(job.output_path, (dir.path() / "in_h264_240p.mkv").string());
  dir.write("in_h264_240p.mkv", "");
  // The folder's change shows once its time stamp moves on; force it for a coarse clock.
  const auto later = std::filesystem::last_write_time(dir.path()) + 1s;
  std::filesystem::last_write_time(dir.path(), later);
  refresh_output_path(job);
  EXPECT_EQ(job.output_path, (dir.path() / "in_h264_240p (1).mkv").string());
}

}  // namespace
}  // namespace bl
