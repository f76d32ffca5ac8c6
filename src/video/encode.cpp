/*
 * Runs one ffmpeg encode to its end and decides what became of it. compress_video_worker drains
 * the child's two pipes at once, then polls for the exit and sends a Finished event with the
 * outcome. The cancel flag and the locked process record are shared with kill_child, which may run
 * on another thread; the reaped mark in that record settles which side ends the child. Output
 * files are kept or deleted by their identity on disk and by an ffprobe check, and outcome_text
 * words the result for the user.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "video/video.h"

namespace bl {

namespace {

constexpr std::chrono::milliseconds EXIT_POLL{100};

// The whole text must be a number: "29.97" and "+1.5" parse, while "", "N/A" and "1.5x" give
// nullopt. from_chars takes no leading plus, hence the strip.
std::optional<double> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// For an unsigned type from_chars accepts no minus sign, so "-5" gives nullopt, and so does a
// number too large for 64 bits.
std::optional<uint64_t> unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Calls `line` for each line of `fd` until its end or a read error, then closes it. Invalid
// UTF-8 is replaced, never forwarded as it is.
template <class OnLine>
void read_lines(int fd, OnLine line) {
  // Holds the bytes after the last line feed, so a line split over two reads, "fp" and then
  // "s=30\n", is delivered whole as "fps=30".
  std::string pending;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read without the stream having ended, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view text(pending.data() + start, end - start);
      if (text.ends_with('\r')) text.remove_suffix(1);
      line(display_text(text));
      start = end + 1;
    }
    // Delivered lines are dropped once per read, not once per line. With no line feed found, start
    // is 0 and everything stays for the next read.
    pending.erase(0, start);
  }
  if (!pending.empty()) line(display_text(pending));
  ::close(fd);
}

// Deletes the output when this run made it: absent at launch, or still the file that was there.
bool remove_own_output(const EncodeTask& task) {
  const std::optional<FileId> now = file_id(task.output);
  if (!now || (task.output_at_launch && *task.output_at_launch != *now)) return false;
  // The result feeds the failure message, which mentions a removal only when unlink succeeded. A
  // file that took the place of the one seen at launch has another identity and is left alone.
  return ::unlink(task.output.c_str()) == 0;
}

// How the wait ended: a cancel, a failed query, or an exit. When the first two are unset and
// exit_code is empty, the child ended without a code.
struct ProcessEnd {
  bool canceled = false;
  std::optional<std::string> query_error = std::nullopt;
  std::optional<int> exit_code = std::nullopt;
};

// Polls rather than blocks, so kill_child can take the lock between two looks.
ProcessEnd wait_for_exit(const EncodeTask& task) {
  for (;;) {
    if (task.cancel->load()) return {.canceled = true};
    {
      // The look at the child and the reaped mark are one step under the lock. Once a child is
      // reaped the system may give its pid to another process, so kill_child must find the mark
      // before it uses the pid.
      std::lock_guard lock(task.process->lock);
      // Set here before any exit was seen by this loop, the mark comes from kill_child, so the run
      // counts as canceled.
      if (task.process->reaped) return {.canceled = true};
      const Result<std::optional<ChildEnded>> state = poll_child(task.process->pid);
      if (!state) return {.query_error = state.error()};
      if (*state) {
        task.process->reaped = true;
        return {.exit_code = (*state)->exit_code};
      }
    }
    std::this_thread::sleep_for(EXIT_POLL);
  }
}

// A cancelled run keeps what ffmpeg wrote (a cut Matroska file still plays), except a file no
// reader can open (an MP4 stopped before its index was written): that is no result.
void remove_unreadable_output(const EncodeTask& task) {
  // Only Unreadable deletes. A file that ffprobe opened but found no positive duration in stays,
  // and so does one that could not be checked.
  if (file_id(task.output) && check_output(task.ffprobe, task.output) == OutputCheck::Unreadable)
    remove_own_output(task);
}

// The order of the tests matters: a killed child has no clean exit, so without the cancel test
// first it would be reported as a failure. The flag is read again because a cancel may arrive
// after wait_for_exit has returned.
EncodeOutcome decide(const EncodeTask& task, const ProcessEnd& end, double elapsed) {
  if (task.cancel->load() || end.canceled) {
    remove_unreadable_output(task);
    return {EncodeOutcome::Canceled{}};
  }
  if (end.query_error) return {EncodeOutcome::LaunchFailed{*end.query_error}};
  // An empty optional compares unequal to 0, so a child that ended without an exit code also
  // counts as failed.
  if (end.exit_code != 0) return {EncodeOutcome::Failed{end.exit_code, elapsed, remove_own_output(task)}};
  // An exit code of 0 is not enough for Done: the file must also pass the check, unless the check
  // could not run.
  switch (check_output(task.ffprobe, task.output)) {
    case OutputCheck::Valid: return {EncodeOutcome::Done{elapsed, true}};
    // Without a checker the file is kept: it may well be good.
    case OutputCheck::NotRun: return {EncodeOutcome::Done{elapsed, false}};
    case OutputCheck::Invalid:
    case OutputCheck::Unreadable: break;
  }
  remove_own_output(task);
  return {EncodeOutcome::DoneInvalidOutput{elapsed}};
}

}  // namespace

// lstat describes a link itself, not its target. That matches unlink in remove_own_output, which
// removes the link too.
std::optional<FileId> file_id(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The flag goes up before the lock is taken, so the worker sees a cancel even when the child ends
// by itself meanwhile. The inner call is the overload that takes a pid; marking the child reaped
// afterwards makes a second call return early and keeps wait_for_exit off the pid.
void kill_child(EncodeHandle& handle) {
  handle.cancel->exchange(true);
  std::lock_guard lock(handle.process->lock);
  if (handle.process->reaped) return;
  kill_child(handle.process->pid);
  handle.process->reaped = true;
}

// Handles one key=value line. fps, speed and bitrate are only stored in the reader; out_time_us
// and progress=end produce an event, which carries the values stored so far.
std::optional<VideoEvent::Progress> read_progress_line(ProgressReader& reader, std::string_view line, double duration) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = line.substr(0, eq);
  // ffmpeg pads some values with spaces after the equals sign.
  std::string_view value = trim_ascii(line.substr(eq + 1));
  auto event = [&reader](float percent) {
    return VideoEvent::Progress{reader.bitrate, reader.speed, reader.fps, percent};
  };
  if (key == "fps") {
    if (std::optional<double> fps = decimal(value)) reader.fps = *fps;
  } else if (key == "speed") {
    while (value.ends_with('x')) value.remove_suffix(1);
    // "1.25x" has lost its x by now and gives 1.25. A value such as "N/A" does not parse and
    // leaves the last speed in place.
    if (std::optional<double> speed = decimal(value)) reader.speed = *speed;
  } else if (key == "bitrate") {
    reader.bitrate = std::string(value);
  } else if (key == "out_time_us") {
    const std::optional<uint64_t> us = unsigned_decimal(value);
    if (!us) return std::nullopt;
    // Microseconds against seconds: 30000000 of a 120 second source is 30 / 120, so 25 percent. An
    // unknown duration of 0 gives 0 percent instead of a division by zero.
    const float percent = duration > 0 ? static_cast<float>(100.0 * (static_cast<double>(*us) / 1e6 / duration)) : 0.0f;
    if (std::isnan(percent)) return std::nullopt;
    // Limits events to steps of a quarter percent: after 40.0 was sent, 40.2 is dropped and 40.25
    // goes out. From 99.9 on nothing is held back.
    if (percent < 99.9f && std::abs(percent - reader.last_sent) < 0.25) return std::nullopt;
    reader.last_sent = percent;
    return event(std::min(percent, 100.0f));
  } else if (key == "progress" && value == "end") {
    // The end mark reports 100 percent whatever the last time was, also when the duration was
    // unknown.
    return event(100.0f);
  }
  return std::nullopt;
}

void child_output_reader(VideoSender to, int out_fd, double duration) {
  ProgressReader reader;
  read_lines(out_fd, [&](const std::string& line) {
    if (std::optional<VideoEvent::Progress> progress = read_progress_line(reader, line, duration))
      to.send({std::move(*progress)});
  });
}

// "12.48" is Valid, while "N/A" and "0.0" are Invalid: the file opened but has no usable length.
OutputCheck check_output(const std::string& ffprobe, const std::string& output) {
  const Result<ToolOutput> ran = run_tool_capture(
      ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", output});
  if (!ran) return OutputCheck::NotRun;
  // ffprobe prints a value (perhaps N/A) for any file it could open, nothing for the others.
  if (trim_ascii(ran->out).empty()) return OutputCheck::Unreadable;
  const std::optional<double> duration = decimal(trim_ascii(ran->out));
  return duration && *duration > 0 ? OutputCheck::Valid : OutputCheck::Invalid;
}

// The two pipes need two threads. A child blocks when it writes to a full pipe, so reading stdout
// to its end before stderr, or the reverse, could leave both sides waiting.
void compress_video_worker(EncodeTask task) {
  // The reader owns stdout; it ends when ffmpeg closes it (exits or is killed).
  auto [done_to, done] = channel<bool>();
  spawn_detached([to = task.progress, fd = task.out_fd, duration = task.duration, done_to = done_to] {
    child_output_reader(to, fd, duration);
    done_to.send(true);
  });
  { auto drop = std::move(done_to); }
  // The reader thread now owns the descriptor and closes it, so the task gives up its copy of the
  // number.
  task.out_fd = -1;
  read_lines(task.err_fd, [&task](const std::string& line) {
    if (!trim_ascii(line).empty()) task.log.send({VideoEvent::Log{line}});
  });
  task.err_fd = -1;
  (void)done.recv();
  // Reached once both streams have ended, so the progress and log events are sent ahead of
  // Finished.
  const ProcessEnd end = wait_for_exit(task);
  // Measured before decide, so the time ffprobe takes is not counted as encoding time.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - task.start).count();
  task.outcome.send({VideoEvent::Finished{decide(task, end, elapsed)}});
}

// Texts needs one overload for each kind of outcome, or std::visit does not compile. The format
// strings are picked at run time, so fmt cannot check them while compiling: both languages must
// use placeholders that fit the arguments.
std::string outcome_text(const EncodeOutcome& outcome) {
  struct Texts {
    std::string operator()(const EncodeOutcome::Done& o) const {
      const std::string took = format_duration(o.elapsed);
      if (!o.verified)
        return fmt::format(fmt::runtime(tr("Done in {} (not verified: ffprobe could not be run).",
                                           "Termine en {} (non verifie : ffprobe n'a pas pu etre lance).")),
                           took);
      return fmt::format(fmt::runtime(tr("Done in {}.", "Termine en {}.")), took);
    }
    std::string operator()(const EncodeOutcome::DoneInvalidOutput& o) const {
      return fmt::format(fmt::runtime(tr("Done in {} but the resulting file is invalid (removed).",
                                         "Termine en {} mais le fichier produit est invalide (supprime).")),
                         format_duration(o.elapsed));
    }
    std::string operator()(const EncodeOutcome::Failed& o) const {
      const std::string code = o.code ? std::to_string(*o.code) : "?";
      const Text text = o.partial_removed ? Text{"Failed (code {}) after {} - partial file removed.",
                                                 "Echec (code {}) apres {} - fichier partiel supprime."}
                                          : Text{"Failed (code {}) after {}.", "Echec (code {}) apres {}."};
      return fmt::format(fmt::runtime(tr(text)), code, format_duration(o.elapsed));
    }
    std::string operator()(const EncodeOutcome::LaunchFailed& o) const {
      return fmt::format(fmt::runtime(tr("Could not launch ffmpeg: {}", "Impossible de lancer ffmpeg : {}")), o.error);
    }
    std::string operator()(const EncodeOutcome::Canceled&) const { return tr("Canceled.", "Annule."); }
  };
  return std::visit(Texts{}, outcome.value);
}

}  // namespace bl
