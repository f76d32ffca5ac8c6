/*
 * Asks ffprobe what a source holds and ffmpeg which hardware encoders work, on worker threads that
 * answer with events. ffprobe_worker sends a single Info or Error. probe_encoders_worker filters
 * ffmpeg's listing by the known names, tries each with a tiny encode and sends one Encoders event
 * with those that worked, because a build may list an encoder that the machine's hardware or
 * driver cannot run.
 */
#include <algorithm>
#include <array>

#include "core/paths.h"
#include "core/thread.h"
#include "platform/process.h"
#include "video/video.h"

namespace bl {

namespace {

constexpr std::array<std::string_view, 8> ENCODER_CANDIDATES{"h264_amf", "h264_nvenc", "h264_qsv", "h264_mf",
                                                             "hevc_amf", "hevc_nvenc", "hevc_qsv", "hevc_mf"};

// The lines of a listing, a carriage return before each line feed dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a line feed end is npos, and substr takes the rest as the last line. A final line
    // feed adds no empty line after it.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  constexpr std::string_view blank = " \t\r\n\f\v";
  size_t at = line.find_first_not_of(blank);
  while (at != std::string_view::npos) {
    const size_t end = line.find_first_of(blank, at);
    // For the last word end is npos, and substr cuts the oversized length at the end of the line.
    words.push_back(line.substr(at, end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(blank, end);
  }
  return words;
}

}  // namespace

void ffprobe_worker(VideoSender to, std::string ffprobe, std::string source) {
  const Result<ToolOutput> ran = run_tool_capture(
      ffprobe, {"-v", "error", "-show_format", "-show_streams", "-print_format", "json", absolute_text(source)});
  if (!ran) {
    to.send({VideoEvent::Error{ran.error()}});
    return;
  }
  // The JSON decides between Info and Error, and stderr goes along for the error text. The info
  // keeps the source path as it was given, not the form passed to ffprobe.
  Result<VideoInfo> info = parse_probe_json(ran->out, ran->err, source);
  if (!info) to.send({VideoEvent::Error{info.error()}});
  else to.send({VideoEvent::Info{std::move(*info)}});
}

std::vector<std::string> listed_encoders(std::string_view listing) {
  std::vector<std::string> listed;
  for (std::string_view line : lines_of(listing)) {
    // Whole words are compared, so a longer name that merely contains a candidate does not match.
    // The result follows the order of the listing, not that of the table.
    const std::vector<std::string_view> words = words_of(line);
    for (std::string_view candidate : ENCODER_CANDIDATES)
      if (std::ranges::find(words, candidate) != words.end()) listed.emplace_back(candidate);
  }
  return listed;
}

bool hwaccels_listed(std::string_view listing) {
  const std::vector<std::string_view> lines = lines_of(listing);
  // The first line is a heading and is skipped; min keeps the start in range when the listing is
  // empty. A heading followed by "cuda" gives true, a heading with only blank lines after it gives
  // false.
  return std::any_of(lines.begin() + std::min<size_t>(lines.size(), 1), lines.end(),
                     [](std::string_view line) { return !words_of(line).empty(); });
}

std::vector<std::string> probe_encoder_args(std::string_view encoder) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
  // The qsv encoders need a device, so one is created under the name "hw" and given to the
  // filters. These are global options and go before the input.
  if (encoder.ends_with("_qsv")) args.insert(args.end(), {"-init_hw_device", "qsv=hw", "-filter_hw_device", "hw"});
  // Two black frames from a generated source go to the null output, so the test needs no input
  // file and writes none.
  args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=30", "-frames:v", "2", "-c:v",
                           std::string(encoder), "-f", "null", "-"});
  return args;
}

// Only a run that ends with exit code 0 counts; a failed launch and any other code both give
// nullopt.
std::optional<std::string> probe_encoder(const std::string& ffmpeg, const std::string& encoder) {
  ChildRun run;
  run.spec.argv.push_back(ffmpeg);
  for (std::string& arg : probe_encoder_args(encoder)) run.spec.argv.push_back(std::move(arg));
  const Result<ChildOutcome> ran = run_child(run);
  if (ran && ran->exit_code == 0) return encoder;
  return std::nullopt;
}

void probe_encoders_worker(VideoSender to, std::string ffmpeg) {
  // If the listing fails the list is empty, no test runs, and the event is still sent, with no
  // encoders in it.
  const Result<ToolOutput> listing = run_tool_capture(ffmpeg, {"-hide_banner", "-encoders"});
  const std::vector<std::string> listed = listing ? listed_encoders(listing->out) : std::vector<std::string>{};
  // One test encode per listed name at once; each thread answers with its position.
  auto [results_to, results] = channel<std::pair<size_t, std::optional<std::string>>>();
  for (size_t i = 0; i < listed.size(); ++i)
    spawn_detached([to = results_to, ffmpeg, name = listed[i], i] { to.send({i, probe_encoder(ffmpeg, name)}); });
  { auto drop = std::move(results_to); }
  // One slot per listed name. The tests finish in any order, and the position sent with each
  // answer puts it back in listing order.
  std::vector<std::optional<std::string>> answers(listed.size());
  // Ends when the last test thread has dropped its sender. The sender held here had to go first,
  // or this loop would wait forever.
  for (Received got = results.recv(); got.has_value(); got = results.recv()) answers[got.value->first] = got.value->second;
  VideoEvent::Encoders found;
  for (std::optional<std::string>& answer : answers)
    if (answer) found.encoders.push_back(std::move(*answer));
  const Result<ToolOutput> accels = run_tool_capture(ffmpeg, {"-hide_banner", "-hwaccels"});
  found.hwaccel_ok = accels && hwaccels_listed(accels->out);
  to.send({std::move(found)});
}

}  // namespace bl
