/*
 * Holds the list of video jobs and takes each from analysis through the queue and the encode to an
 * outcome. Worker threads do not touch a job: they send events into its channels, and
 * poll_video_jobs applies them on the caller's thread. Requests start, cancel or remove jobs by
 * id. A job asked to start while another encodes is marked as waiting, and start_next_waiting
 * launches it after a finish, a cancel or a removal has left no encode in the list.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/overload.h"
#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/process.h"
#include "video/video.h"

namespace bl {

namespace {

bool any_encoding(const std::vector<VideoJob>& jobs) {
  return std::ranges::any_of(jobs, [](const VideoJob& job) { return job.encode.has_value(); });
}

// Positions shift when a job is erased, so requests carry ids and the position is looked up again
// for each one.
std::optional<size_t> index_of(const std::vector<VideoJob>& jobs, std::uint64_t id) {
  const auto it = std::ranges::find(jobs, id, &VideoJob::id);
  if (it == jobs.end()) return std::nullopt;
  return static_cast<size_t>(it - jobs.begin());
}

// Collects what the planned name depends on. A directory's modification time changes when a file
// is added or deleted, so it stands for the names taken there without listing them.
OutputNameKey output_key(const VideoJob& job) {
  OutputNameKey key{job.settings, output_folder_of(*job.info, job.settings), std::nullopt};
  struct stat st{};
  // An empty folder means the current directory. If stat fails the time stays empty.
  if (::stat(key.folder.empty() ? "." : key.folder.c_str(), &st) == 0) key.folder_mtime = st.st_mtim;
  return key;
}

// Without a key the comparison in refresh_output_path cannot match, so the name is built again
// even if settings and folder are the same.
void recompute_output_path(VideoJob& job) {
  job.output_key.reset();
  refresh_output_path(job);
}

// The holder owns both read ends. They pass to the encode task, whose readers close them at the
// end of each stream.
struct Launched {
  pid_t pid;
  int out_fd;
  int err_fd;
};

Result<Launched> launch_ffmpeg(const std::string& ffmpeg, const std::vector<std::string>& args) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of children started by other threads. An inherited write
  // end would hold the pipe open, and the reader would not see its end when ffmpeg exits.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // The error text is taken before the closes, which may overwrite errno.
    const std::string error = os_error_text(errno);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail(error);
  }
  ChildSpec spec{.argv = {ffmpeg}};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // The child has its own copies of the write ends, so this process closes its pair right after
  // the spawn, whether it worked or not. If they stayed open, the readers would wait forever for
  // the end of the stream.
  const Result<pid_t> pid = spawn_child(spec, {out_pipe[1], err_pipe[1]});
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!pid) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return fail(pid.error());
  }
  return Launched{*pid, out_pipe[0], err_pipe[0]};
}

// An outcome without an encode puts the job in the Ended state, just as a finished run does.
void end_without_encode(VideoJob& job, std::string text) {
  job.succeeded = false;
  job.outcome = std::move(text);
}

void apply_analysis(VideoJob& job, VideoEvent&& event) {
  // The last handler is a template, so the exact types win over it and it receives only the other
  // kinds of event.
  std::visit(Overload{
                 [&job](VideoEvent::Encoders& found) {
                   job.encoders = std::move(found.encoders);
                   job.hwaccel_ok = found.hwaccel_ok;
                   // The two probes may answer in either order. Before the info arrives there is
                   // no source data to build a name from.
                   if (job.info) recompute_output_path(job);
                 },
                 [&job](VideoEvent::Info& probed) {
                   job.info = std::move(probed.info);
                   recompute_output_path(job);
                 },
                 [&job](VideoEvent::Error& error) { job.analysis_error = std::move(error.text); },
                 [](auto&) {},
             },
             event.value);
}

// True when the encode finished.
bool apply_encode(VideoJob& job, VideoEvent&& event) {
  return std::visit(Overload{
                        [&job](VideoEvent::Progress& p) {
                          job.percent = p.percent;
                          job.speed = p.speed;
                          job.fps = p.fps;
                          job.bitrate = std::move(p.bitrate);
                          return false;
                        },
                        [&job](VideoEvent::Log& log) {
                          job.log.push_back(std::move(log.line));
                          // One line in, at most one out: the log keeps the newest VIDEO_LOG_LINES
                          // lines.
                          if (job.log.size() > VIDEO_LOG_LINES) job.log.pop_front();
                          return false;
                        },
                        [&job](VideoEvent::Finished& finished) {
                          // Done counts as success even when the file could not be verified; the
                          // text from outcome_text tells the two apart.
                          job.succeeded = std::holds_alternative<EncodeOutcome::Done>(finished.outcome.value);
                          job.outcome = outcome_text(finished.outcome);
                          job.encode.reset();
                          // The produced file now takes the planned name.
                          if (job.info) recompute_output_path(job);
                          return true;
                        },
                        [](auto&) { return false; },
                    },
                    event.value);
}

void poll_analysis(VideoJob& job) {
  if (job.analysis && take_waiting(*job.analysis, [&](VideoEvent& event) { apply_analysis(job, std::move(event)); }))
    job.analysis.reset();
}

bool poll_encode(VideoJob& job) {
  if (!job.encode) return false;
  // Applied after the take: applying it drops the encode's receiver.
  std::optional<VideoEvent> finished;
  take_waiting(job.encode->events, [&](VideoEvent& event) {
    if (finished) return;
    if (std::holds_alternative<VideoEvent::Finished>(event.value)) finished = std::move(event);
    else apply_encode(job, std::move(event));
  });
  // True once per encode: applying the event resets job.encode, so the next poll returns at the
  // first test.
  return finished && apply_encode(job, std::move(*finished));
}

}  // namespace

// timespec has no comparison of its own, so its two parts are compared. Two absent times are
// equal, an absent and a present one are not.
bool OutputNameKey::operator==(const OutputNameKey& other) const {
  const auto same_time = [](const std::optional<timespec>& a, const std::optional<timespec>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
  };
  return settings == other.settings && folder == other.folder && same_time(folder_mtime, other.folder_mtime);
}

// The state is derived from the fields, and the order decides: a running encode hides everything
// else, and an outcome hides the waiting mark.
VideoJobState job_state(const VideoJob& job) {
  if (job.encode) return VideoJobState::Encoding;
  if (job.outcome) return VideoJobState::Ended;
  return job.waiting ? VideoJobState::Waiting : VideoJobState::Configuring;
}

VideoJob new_video_job(std::uint64_t id, std::string source, const VideoTools& tools,
                       const std::optional<VideoSettings>& last_settings) {
  VideoJob job;
  job.id = id;
  // Copied before the next line moves source away. The source path stands in until the analysis
  // allows a real name.
  job.output_path = source;
  job.source = std::move(source);
  job.ffmpeg_path = tools.ffmpeg;
  job.ffprobe_path = tools.ffprobe;
  job.settings = last_settings.value_or(VideoSettings{});
  return job;
}

VideoJob open_video_job(std::uint64_t id, std::string source, const VideoTools& tools,
                        const std::optional<VideoSettings>& last_settings, std::function<void()> wake) {
  VideoJob job = new_video_job(id, std::move(source), tools, last_settings);
  job.wake = std::move(wake);
  auto [to, from] = channel<VideoEvent>();
  // Set before the workers start, so that their first event already wakes the receiver's side.
  from.wake_on_send(job.wake);
  spawn_detached([to = to, ffprobe = tools.ffprobe, path = job.source] { ffprobe_worker(to, ffprobe, path); });
  // The last sender moves into this thread, so none stays here and the channel can close when both
  // workers are done.
  spawn_detached([to = std::move(to), ffmpeg = tools.ffmpeg] { probe_encoders_worker(to, ffmpeg); });
  job.analysis.emplace(std::move(from));
  return job;
}

// A job still being configured is replaced by the new one, while waiting, running and ended jobs
// keep their place.
void add_video_job(std::vector<VideoJob>& jobs, VideoJob job) {
  const auto configuring =
      std::ranges::find_if(jobs, [](const VideoJob& j) { return job_state(j) == VideoJobState::Configuring; });
  if (configuring != jobs.end()) *configuring = std::move(job);
  else jobs.push_back(std::move(job));
}

// Cheap to call often: it costs a look at the folder, and the search for a free name runs only
// when the key has changed.
void refresh_output_path(VideoJob& job) {
  if (!job.info) return;
  // The key is taken before the name is searched. A file created in between then shows as a newer
  // folder time, and the next call searches again.
  OutputNameKey key = output_key(job);
  if (job.output_key == key) return;
  job.output_path = compress_output_name(*job.info, job.settings);
  job.output_key = std::move(key);
}

void start_video_job(std::vector<VideoJob>& jobs, size_t index) {
  if (index >= jobs.size()) return;
  VideoJob& job = jobs[index];
  if (!job.info) {
    // Ended, so that the queue never picks it again and again.
    if (job.waiting) {
      job.waiting = false;
      end_without_encode(job, tr("Cannot start: the video has not been analyzed.",
                                 "Demarrage impossible : la video n'a pas ete analysee."));
    }
    return;
  }
  // Chosen again right before the launch, since a file may have taken the planned name since the
  // last refresh.
  const std::optional<std::string> output = compress_output_name(*job.info, job.settings);
  job.output_path = output;
  job.output_key.reset();
  job.log.clear();
  job.bitrate.clear();
  job.speed = job.fps = 0;
  job.percent = 0;
  // Old results are cleared before the launch, so the job leaves this function either encoding or
  // with a new outcome.
  job.outcome.reset();
  job.waiting = false;
  if (!output) {
    return end_without_encode(job, fmt::format(fmt::runtime(tr("Cannot start: every output name is taken in {}.",
                                                                "Demarrage impossible : tous les noms de sortie sont "
                                                                "pris dans {}.")),
                                               display_text(output_folder_of(*job.info, job.settings))));
  }
  const std::vector<std::string> args = build_ffmpeg_args(job.settings, *job.info, job.encoders, job.hwaccel_ok, *output);
  // Must be read before ffmpeg runs and creates the file. It is normally empty, as the name was
  // just found free; a value marks a file that appeared in between.
  const std::optional<FileId> at_launch = file_id(*output);
  const Result<Launched> launched = launch_ffmpeg(job.ffmpeg_path, args);
  if (!launched) return end_without_encode(job, outcome_text({EncodeOutcome::LaunchFailed{launched.error()}}));

  auto [to, from] = channel<VideoEvent>();
  from.wake_on_send(job.wake);
  // The flag and the process record are shared by the handle in the job and the task in the
  // worker, so they survive when the job is erased while its worker is still finishing.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto process = std::make_shared<SharedProcess>();
  process->pid = launched->pid;
  // The progress, log and outcome senders are copies of one sender, so the events share one queue.
  EncodeTask task{to, to, to, job.ffprobe_path, *output, at_launch, std::chrono::steady_clock::now(), cancel, process,
                  launched->out_fd, launched->err_fd, job.info->duration};
  { auto drop = std::move(to); }
  job.encode.reset();
  job.encode.emplace(EncodeHandle{std::move(from), process, cancel});
  // The closure is mutable because the task is moved out of it; a const closure would not allow
  // that.
  spawn_detached([task = std::move(task)]() mutable { compress_video_worker(std::move(task)); });
}

void start_next_waiting(std::vector<VideoJob>& jobs) {
  // A waiting job whose launch fails ends at once: the next one is tried.
  while (!any_encoding(jobs)) {
    // The first in list order goes next, not the one that was queued first.
    const auto next = std::ranges::find_if(jobs, [](const VideoJob& j) { return job_state(j) == VideoJobState::Waiting; });
    if (next == jobs.end()) return;
    // Each pass takes one job out of the waiting state, by starting it or by ending it, so the
    // loop comes to an end.
    start_video_job(jobs, static_cast<size_t>(next - jobs.begin()));
  }
}

void request_video_start(std::vector<VideoJob>& jobs, size_t index, std::optional<VideoSettings>& last_settings) {
  if (index >= jobs.size()) return;
  VideoJob& job = jobs[index];
  // Remembered even if the job is only queued or fails to start, as the settings offered to the
  // next new job.
  last_settings = job.settings;
  if (!any_encoding(jobs)) return start_video_job(jobs, index);
  // Queued: an old outcome would hide it from the queue.
  job.outcome.reset();
  job.waiting = true;
  job.minimized = true;
}

void cancel_or_remove_video_job(std::vector<VideoJob>& jobs, size_t index) {
  if (index < jobs.size()) {
    // A running job is only killed here and stays listed until its Finished event is polled. A job
    // without an encode is erased at once.
    if (jobs[index].encode) kill_child(*jobs[index].encode);
    else jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
  }
  start_next_waiting(jobs);
}

void remove_video_job(std::vector<VideoJob>& jobs, size_t index) {
  if (index >= jobs.size()) return;
  // Killed before the erase, which drops the handle: afterwards nothing here could stop ffmpeg.
  if (jobs[index].encode) kill_child(*jobs[index].encode);
  jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
  start_next_waiting(jobs);
}

bool poll_video_jobs(std::vector<VideoJob>& jobs) {
  bool finished = false;
  for (VideoJob& job : jobs) {
    poll_analysis(job);
    // poll_encode stands on the left so that it runs for each job. With finished first, the short
    // circuit would skip the jobs after the first one that ended.
    finished = poll_encode(job) || finished;
  }
  if (finished) start_next_waiting(jobs);
  // True while a job still has events to come, so the caller knows whether to poll again.
  return std::ranges::any_of(jobs, [](const VideoJob& job) { return job.analysis || job.encode; });
}

// The lists are applied in this order, so an id in both start and remove is started and then
// removed. An id without a job is skipped: when a cancel has erased a job, a remove of the same id
// does nothing.
void apply_video_requests(std::vector<VideoJob>& jobs, std::optional<VideoSettings>& last_settings,
                          const VideoRequests& requests) {
  for (std::uint64_t id : requests.restore)
    if (const auto i = index_of(jobs, id)) jobs[*i].minimized = false;
  for (std::uint64_t id : requests.start)
    if (const auto i = index_of(jobs, id)) request_video_start(jobs, *i, last_settings);
  for (std::uint64_t id : requests.cancel)
    if (const auto i = index_of(jobs, id)) cancel_or_remove_video_job(jobs, *i);
  for (std::uint64_t id : requests.remove)
    if (const auto i = index_of(jobs, id)) remove_video_job(jobs, *i);
}

}  // namespace bl
