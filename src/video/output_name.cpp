/*
 * Plans where an encode writes: a folder, then a name made of the source's stem, the codec and the
 * output height, numbered until it is free. Nothing is reserved on disk, so a name is known to be
 * free only at the moment of the look.
 */
#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/paths.h"
#include "video/video.h"

namespace bl {
namespace {

// lstat, so a dangling link counts as taken: ffmpeg would write through it.
bool name_taken(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A width of 0 leaves no ratio to scale by, so the source height is used, as it is when no scaled
// width is set.
uint32_t named_height(const VideoInfo& info, const VideoSettings& settings) {
  if (info.width == 0) return info.height;
  std::optional<uint32_t> w = scaled_width(settings, info.width, info.height);
  return w ? output_height(info.width, info.height, *w) : info.height;
}

}  // namespace

std::string output_folder_of(const VideoInfo& info, const VideoSettings& settings) {
  std::error_code error;
  // With the error argument a missing or unreadable folder does not throw; the source's own folder
  // is used instead.
  if (settings.output_folder && std::filesystem::is_directory(*settings.output_folder, error)) {
    return *settings.output_folder;
  }
  return std::filesystem::path(info.path).parent_path().string();
}

std::optional<std::string> compress_output_name(const VideoInfo& info, const VideoSettings& settings) {
  const std::filesystem::path source(info.path);
  std::string stem = source.has_filename() ? display_text(source.stem().string()) : "video";
  const char* codec = settings.codec == VideoCodec::H264 ? "h264" : "h265";
  const char* extension = settings.mkv ? "mkv" : "mp4";
  // An unscaled "clip.mov" of height 1080 gives "clip_h264_1080p"; with an unknown height it is
  // "clip_h264".
  const std::string base = info.height == 0 ? fmt::format("{}_{}", stem, codec)
                                            : fmt::format("{}_{}_{}p", stem, codec, named_height(info, settings));

  const std::string folder = output_folder_of(info, settings);
  auto in_folder = [&folder](const std::string& name) {
    return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
  };
  std::string candidate = in_folder(fmt::format("{}.{}", base, extension));
  if (!name_taken(candidate)) return candidate;
  for (int i = 1; i <= 9999; ++i) {
    candidate = in_folder(fmt::format("{} ({}).{}", base, i, extension));
    if (!name_taken(candidate)) return candidate;
  }
  // Every name is taken: no name rather than one that "-y" would overwrite.
  return std::nullopt;
}

}  // namespace bl
