// Pictures of videos and office documents: the freedesktop thumbnail cache that other
// programs fill, and for videos one frame from ffmpeg.
#include <gio/gio.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "core/paths.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "viewer/internal.h"

namespace bl {
namespace {

// Past this limit the run counts as failed, so one stubborn video cannot hold its worker for good.
constexpr std::chrono::seconds FFMPEG_TIME_LIMIT{20};
constexpr std::size_t FRAME_MAX_BYTES = 64u * 1024 * 1024;

// An MD5 digest is 16 bytes, so the result is 32 lowercase hex digits, the form the thumbnail
// cache uses for file names.
std::string md5_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The text of a tEXt chunk named `key`, walking the PNG's chunks.
std::optional<std::string> png_text(std::span<const unsigned char> png, std::string_view key) {
  // Skips the 8-byte PNG signature. Each chunk then takes 12 bytes besides its data: length, type
  // and checksum.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = (std::uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    // The loop condition guarantees the subtraction cannot wrap, and the test keeps the data
    // inside the buffer.
    if (length > png.size() - at - 12) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const std::string_view data(reinterpret_cast<const char*>(&png[at + 8]), length);
    if (type == "IEND") return std::nullopt;
    // The zero byte must follow the key directly, so a longer keyword that merely begins with it
    // does not match. For "Thumb::MTime" and a ten-digit time the data is 12 + 1 + 10 = 23 bytes
    // and the text starts at 13.
    if (type == "tEXt" && data.size() > key.size() && data.starts_with(key) && data[key.size()] == '\0')
      return std::string(data.substr(key.size() + 1));
    at += 12 + length;
  }
  return std::nullopt;
}

// Looks a picture up by the hash of the file's URI, so `path` must be absolute and spelled as the
// program that stored it spelled it.
std::optional<RgbaImage> cached_thumbnail(const std::string& path, int size, const ShellSources& sources) {
  if (!sources.cache_home) return std::nullopt;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const std::string name = md5_hex(thumbnail_uri(path)) + ".png";
  const std::string root = join_path(*sources.cache_home, "thumbnails");
  // The folder nearer the wanted size goes first. A missing, stale or undecodable entry in one
  // folder still leaves the other to try.
  for (const char* folder : size <= 128 ? std::array{"normal", "large"} : std::array{"large", "normal"}) {
    Result<int> fd = open_regular_file(join_path(join_path(root, folder), name));
    if (!fd) continue;
    Result<std::vector<unsigned char>> bytes = read_whole(*fd, sources.limits.max_bytes);
    if (!bytes) continue;
    const std::optional<std::string> mtime = png_text(*bytes, "Thumb::MTime");
    // The time is compared before decoding, so a picture of an older state of the file is never
    // shown.
    if (!mtime || !thumb_mtime_matches(*mtime, st.st_mtim.tv_sec)) continue;  // stale
    Result<RgbaImage> image = decode_png_memory(*bytes, sources.limits);
    if (image) return std::move(*image);
  }
  return std::nullopt;
}

// Asks ffmpeg for the first frame as a PNG on its standard output, so no temporary file is needed.
std::optional<RgbaImage> video_frame(const std::string& path, int size, const ShellSources& sources) {
  if (!sources.ffmpeg) return std::nullopt;
  Result<int> fd = open_regular_file(path);  // never hand ffmpeg a FIFO or a device
  if (!fd) return std::nullopt;
  ::close(*fd);
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  if (ec) return std::nullopt;
  // "file:" keeps a name with a colon from reading as another protocol.
  const std::vector<std::string> argv{*sources.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error",
                                      "-i", "file:" + absolute, "-map", "0:v:0", "-frames:v", "1",
                                      "-vf", fmt::format("scale='min(iw,{0})':'min(ih,{0})':force_original_aspect_ratio=decrease", size),
                                      "-f", "image2pipe", "-c:v", "png", "pipe:1"};
  const Result<ChildOutcome> run = run_child({.spec = {.argv = argv}, .timeout = FFMPEG_TIME_LIMIT});
  // A killed or failed run may have left half a picture in its output, so that output is not
  // looked at.
  if (!run || run->killed || run->exit_code != 0) return std::nullopt;
  const std::string& out = run->out;
  if (out.empty() || out.size() > FRAME_MAX_BYTES) return std::nullopt;
  Result<RgbaImage> image = decode_png_memory({reinterpret_cast<const unsigned char*>(out.data()), out.size()}, sources.limits);
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace

std::string thumbnail_uri(std::string_view absolute_path) {
  const std::string path(absolute_path);
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // GLib refuses some paths, a relative one for example; the plain prefix then still gives a text
  // to hash.
  if (!uri) return "file://" + path;
  std::string out(uri);
  g_free(uri);
  return out;
}

// Takes digits only: a sign, a space or a fraction makes the entry count as stale, as does an
// empty text.
bool thumb_mtime_matches(std::string_view stored, std::int64_t mtime) {
  if (stored.empty() || stored.size() > 20) return false;
  std::int64_t value = 0;
  for (const char c : stored) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value == mtime;
}

// Alpha of 0 in every pixel is read as a missing channel and made opaque. A single pixel with
// other alpha proves the channel is used, and the picture is left alone.
void fix_missing_alpha(RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 0) return;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
}

// Either source may be absent: without a cache folder the lookup is skipped, without ffmpeg the
// video frame is.
ShellSources system_shell_sources(const DecodeLimits& limits) {
  ShellSources sources;
  sources.cache_home = system_user_folders().cache;
  sources.limits = limits;
  sources.ffmpeg = find_tool("ffmpeg");
  return sources;
}

// The cache comes first because it costs no child process. Only videos go on to ffmpeg; an office
// document without a cached picture gives none.
std::optional<RgbaImage> shell_thumbnail_worker(const std::string& path, std::string_view ext, int size,
                                                const ShellSources& sources) {
  if (size < 1) return std::nullopt;
  std::error_code ec;
  // Normalised because the cache is keyed by the spelling: "/v/x/../a.mp4" has to become
  // "/v/a.mp4" to be found.
  const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) return std::nullopt;
  std::optional<RgbaImage> image = cached_thumbnail(absolute, size, sources);
  if (!image && thumb_kind(ext) == ThumbKind::Video) image = video_frame(absolute, size, sources);
  if (!image) return std::nullopt;
  // Alpha is repaired before fitting, while the decoded values are still untouched.
  fix_missing_alpha(*image);
  return fit_image(std::move(*image), size);
}

// Waits for the worker. `ext` is only a view, so the thread gets a string of its own.
std::optional<RgbaImage> run_shell_thumbnail_thread(const std::string& path, std::string_view ext, int size,
                                                    const ShellSources& sources) {
  return run_on_thread_and_wait<RgbaImage>(
      [path, ext = std::string(ext), size, sources] { return shell_thumbnail_worker(path, ext, size, sources); }, 0);
}

}  // namespace bl
