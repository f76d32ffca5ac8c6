// Owns: video compression: probe results, settings, encoder choice, the ffmpeg argument vector,
// the output name, running ffmpeg and ffprobe (probes, encodes, the output check), the video
// jobs and the texts their window and panel show.
// Does not: draw (video/ui), find the item a job is made for, or open folders.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/result.h"

namespace bl {

struct AudioTrack {
  std::string codec = "?";
  std::string language;
  uint32_t channels = 0;
};

// What ffprobe told about one source; `path` is where the encode reads from.
struct VideoInfo {
  std::string path;
  std::string format_name = "?";
  double duration = 0;
  uint64_t bit_rate = 0;
  uint64_t size = 0;
  std::string video_codec = "?";
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pix_fmt = "?";
  double fps = 0;
  std::string audio_codec;
  std::vector<AudioTrack> audio_tracks;
};

enum class VideoBackend : uint8_t { Auto, Amf, Nvenc, Qsv, Mf, Software };
enum class VideoCodec : uint8_t { H264, H265 };
enum class SpeedPreset : uint8_t { Fast, Balanced, Slow, Max };
enum class ResolutionPreset : uint8_t { Original, P2160, P1440, P1080, P720, P480, P360, Custom };

struct AudioCopy {
  bool operator==(const AudioCopy&) const = default;
};
struct AudioAac {
  uint32_t kbps = 192;
  bool operator==(const AudioAac&) const = default;
};
struct AudioNone {
  bool operator==(const AudioNone&) const = default;
};
using AudioMode = std::variant<AudioCopy, AudioAac, AudioNone>;

struct VideoSettings {
  std::optional<size_t> audio_track;  // absent: every audio stream
  std::optional<std::string> output_folder;
  AudioMode audio_mode = AudioCopy{};
  uint32_t custom_width = 1920;
  uint32_t quality = 60;  // 0 best picture .. 100 smallest file
  VideoCodec codec = VideoCodec::H264;
  bool upscale = false;
  bool mkv = false;
  bool hw_decode = true;
  SpeedPreset speed = SpeedPreset::Balanced;
  VideoBackend backend = VideoBackend::Auto;
  ResolutionPreset resolution = ResolutionPreset::Original;
  bool operator==(const VideoSettings&) const = default;
};

// None for `Original`; `Custom` is clamped to 160..7680.
std::optional<uint32_t> target_width(ResolutionPreset preset, uint32_t custom_width);
// The height keeping the aspect ratio of a w x h source at width `target`, even and at least 2.
uint32_t output_height(uint32_t w, uint32_t h, uint32_t target);
// The target width when the picture is scaled for this source, none when it is left alone.
std::optional<uint32_t> scaled_width(const VideoSettings& settings, uint32_t w, uint32_t h);
// The ffmpeg video encoder for the settings, given the encoders that passed the probe.
std::string pick_encoder(VideoCodec codec, VideoBackend backend, const std::vector<std::string>& working);
// The constant quantizer of the quality slider, 16..32.
uint32_t quality_q(uint32_t quality);

// A file as the tools are given it: its own bytes (a name need not be UTF-8), made absolute so
// that it never reads as an option.
std::string absolute_text(std::string_view path);

// The complete ffmpeg argv (without the program) for one encode.
std::vector<std::string> build_ffmpeg_args(const VideoSettings& settings, const VideoInfo& info,
                                           const std::vector<std::string>& working, bool hwaccel_ok,
                                           std::string_view output);

// A path naming no existing file, none when the plain name and all numbered ones are taken.
std::optional<std::string> compress_output_name(const VideoInfo& info, const VideoSettings& settings);
// The folder compress_output_name puts the output in ("" for a bare source name).
std::string output_folder_of(const VideoInfo& info, const VideoSettings& settings);

// The settings grid's audio choice (0 Copy, 1 AAC, 2 None): a different mode replaces the old
// one, and AAC always starts at 192 kb/s.
void choose_audio_mode(VideoSettings& settings, uint8_t mode);

// The estimated output size in bytes; none without a duration, a bit rate or a picture size.
std::optional<uint64_t> estimated_size(const VideoInfo& info, const VideoSettings& settings);

// ffprobe's JSON report of `path` read into a VideoInfo (the size from the file system); the
// error text is what the job shows after "Cannot analyze: ".
Result<VideoInfo> parse_probe_json(std::string_view stdout_text, std::string_view stderr_text,
                                   std::string_view path);

// ---------------------------------------------------------------------------------------------
// The tools

// "ffmpeg" or "ffprobe" beside the running executable, else in an absolute PATH entry.
std::optional<std::string> find_video_tool(std::string_view name);

struct ToolOutput {
  std::string out;  // standard output, invalid UTF-8 replaced by U+FFFD
  std::string err;
};
// Runs `program` to its end; a child that ran and failed is no error (its exit code is dropped).
Result<ToolOutput> run_tool_capture(const std::string& program, const std::vector<std::string>& args);

// ---------------------------------------------------------------------------------------------
// Events and outcomes

struct EncodeOutcome {
  struct Done {
    double elapsed = 0;
    bool verified = true;  // false: ffprobe could not run to check the output
  };
  struct DoneInvalidOutput {
    double elapsed = 0;
  };
  struct Failed {
    std::optional<int> code;  // absent when a signal ended ffmpeg
    double elapsed = 0;
    bool partial_removed = false;
  };
  struct LaunchFailed {
    std::string error;
  };
  struct Canceled {};
  std::variant<Done, DoneInvalidOutput, Failed, LaunchFailed, Canceled> value;
};

// The outcome's text in the interface language of the moment.
std::string outcome_text(const EncodeOutcome& outcome);

// The one message type of a job's analysis and encode channels; each receiver drops the other's.
struct VideoEvent {
  struct Encoders {
    std::vector<std::string> encoders;  // the working hardware encoders, in ffmpeg's order
    bool hwaccel_ok = false;
  };
  struct Info {
    VideoInfo info;
  };
  struct Error {
    std::string text;
  };
  struct Progress {
    std::string bitrate;
    double speed = 0;
    double fps = 0;
    float percent = 0;
  };
  struct Log {
    std::string line;
  };
  struct Finished {
    EncodeOutcome outcome;
  };
  std::variant<Encoders, Info, Error, Progress, Log, Finished> value;
};
using VideoSender = Sender<VideoEvent>;

// ---------------------------------------------------------------------------------------------
// The probes (thread bodies: each sends exactly one event)

// ffprobe's JSON report of `source`: Info, or Error with the reason.
void ffprobe_worker(VideoSender to, std::string ffprobe, std::string source);
// The candidates named as a whole word on a line of `ffmpeg -encoders`, in the listing's order.
std::vector<std::string> listed_encoders(std::string_view listing);
// `ffmpeg -hwaccels` names at least one method after its header line.
bool hwaccels_listed(std::string_view listing);
// The argv (without the program) that encodes two black frames with `encoder`.
std::vector<std::string> probe_encoder_args(std::string_view encoder);
// The name when a test encode with it exits 0.
std::optional<std::string> probe_encoder(const std::string& ffmpeg, const std::string& encoder);
// Encoders: the listed candidates that work (all probed at once) and the hwaccel flag.
void probe_encoders_worker(VideoSender to, std::string ffmpeg);

// ---------------------------------------------------------------------------------------------
// One encode

// The ffmpeg process, shared by the job (to kill it) and the encode worker (to reap it).
struct SharedProcess {
  std::mutex lock;
  pid_t pid = 0;
  bool reaped = false;  // by kill_child: its pid must not be waited for or killed again
};

struct EncodeHandle {
  Receiver<VideoEvent> events;
  std::shared_ptr<SharedProcess> process;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// Sets the cancel flag, then kills ffmpeg and waits for it under the process lock.
void kill_child(EncodeHandle& handle);

// The file that was at the output path when ffmpeg started, if any.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

struct EncodeTask {
  VideoSender progress;
  VideoSender log;
  VideoSender outcome;
  std::string ffprobe;
  std::string output;
  std::optional<FileId> output_at_launch;
  std::chrono::steady_clock::time_point start;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<SharedProcess> process;
  int out_fd = -1;  // read ends of ffmpeg's stdout and stderr; the worker closes them
  int err_fd = -1;
  double duration = 0;
};

// The encode thread: stderr as Log lines, the progress reader on stdout, the wait, the check of
// the output and the Finished event.
void compress_video_worker(EncodeTask task);

// What the progress reader keeps between ffmpeg's key=value lines.
struct ProgressReader {
  double speed = 0;
  double fps = 0;
  std::string bitrate;
  double last_sent = -1;
};
// Folds one progress line in; the event to send, if any.
std::optional<VideoEvent::Progress> read_progress_line(ProgressReader& reader, std::string_view line, double duration);
// The progress thread: reads `out_fd` to its end, sending Progress events, then closes it.
void child_output_reader(VideoSender to, int out_fd, double duration);

// Valid: ffprobe reads a duration above 0; Invalid: it opens the file but finds none;
// Unreadable: it cannot open the file as media at all.
enum class OutputCheck : uint8_t { Valid, Invalid, Unreadable, NotRun };
OutputCheck check_output(const std::string& ffprobe, const std::string& output);

// ---------------------------------------------------------------------------------------------
// Jobs

// What the window's output line was computed from, so it is recomputed only when one changes.
struct OutputNameKey {
  VideoSettings settings;
  std::string folder;
  std::optional<timespec> folder_mtime;
  bool operator==(const OutputNameKey& other) const;
};

struct VideoJob {
  std::uint64_t id = 0;
  std::string source;
  std::string ffmpeg_path;
  std::string ffprobe_path;
  VideoSettings settings;
  std::optional<Receiver<VideoEvent>> analysis;  // open until both probes have ended
  std::optional<EncodeHandle> encode;            // from a launch until its Finished is applied
  std::vector<std::string> encoders;
  bool hwaccel_ok = false;
  std::optional<VideoInfo> info;
  std::optional<std::string> output_path;  // none: every output name is taken
  std::optional<OutputNameKey> output_key;
  std::optional<std::string> analysis_error;
  std::string bitrate;
  double speed = 0;
  double fps = 0;
  float percent = 0;
  std::deque<std::string> log;  // oldest first, at most VIDEO_LOG_LINES
  bool succeeded = false;
  std::optional<std::string> outcome;  // present: the job has ended
  bool minimized = false;
  bool waiting = false;
  std::function<void()> wake;  // asks for a frame when its probes or its encode send; any thread
};

inline constexpr size_t VIDEO_LOG_LINES = 500;

enum class VideoJobState : uint8_t { Configuring, Waiting, Encoding, Ended };
VideoJobState job_state(const VideoJob& job);

struct VideoTools {
  std::string ffmpeg;
  std::string ffprobe;
};

// A new job on `source` with its analysis channel open; the probes are not started.
VideoJob new_video_job(std::uint64_t id, std::string source, const VideoTools& tools,
                       const std::optional<VideoSettings>& last_settings);
// A new job whose two probe threads run (ffprobe first, then the encoder probe); `wake` is
// kept as the job's.
VideoJob open_video_job(std::uint64_t id, std::string source, const VideoTools& tools,
                        const std::optional<VideoSettings>& last_settings, std::function<void()> wake = {});
// Replaces the first job still being configured, else appends.
void add_video_job(std::vector<VideoJob>& jobs, VideoJob job);

// Launches the encode of the job at `index` (nothing without info or past the end).
void start_video_job(std::vector<VideoJob>& jobs, size_t index);
// Starts waiting jobs in list order until one launches, while no encode runs.
void start_next_waiting(std::vector<VideoJob>& jobs);
// The window's start: remembers the settings, then starts now or queues the job (minimized).
void request_video_start(std::vector<VideoJob>& jobs, size_t index, std::optional<VideoSettings>& last_settings);
// Kills a running encode (the job ends when it reports), else removes the job.
void cancel_or_remove_video_job(std::vector<VideoJob>& jobs, size_t index);
// Kills a running encode and removes the job.
void remove_video_job(std::vector<VideoJob>& jobs, size_t index);

// Recomputes `output_path` unless the settings and the output folder are as last time.
void refresh_output_path(VideoJob& job);

// The video step of the frame logic: applies what the threads sent. True while any job still
// has a channel open (the frame loop then keeps drawing).
bool poll_video_jobs(std::vector<VideoJob>& jobs);

// What the windows and the panel asked for in one frame, as job ids.
struct VideoRequests {
  std::vector<std::uint64_t> restore = {};
  std::vector<std::uint64_t> start = {};
  std::vector<std::uint64_t> cancel = {};
  std::vector<std::uint64_t> remove = {};
};
// Applies restore, start, cancel, then remove; an id no longer listed is skipped.
void apply_video_requests(std::vector<VideoJob>& jobs, std::optional<VideoSettings>& last_settings,
                          const VideoRequests& requests);

// ---------------------------------------------------------------------------------------------
// Texts of the window and the panel

// "1.5x - 30 fps - 1200kbits/s" ("im/s" in French; "-" for no bit rate).
std::string encode_progress_text(double speed, double fps, std::string_view bitrate);
// "#2 - fre": the track combo box's text for one track (or the number alone).
std::string audio_track_label(size_t index, const std::vector<AudioTrack>& tracks);
// "eng aac 2ch" or "aac 2ch".
std::string track_chip_text(const AudioTrack& track);
// "Encoder: libx264  -  Estimated size: ~37.55 MB".
std::string encoder_line(const VideoJob& job);

}  // namespace bl
