/*
 * Picks the start path, decides whether Mesa may keep its shader cache, and decodes the icon, with
 * no state shared between these steps. The cache check climbs to the nearest existing folder and
 * reserves a trial file there. A failed trial changes only the process environment, so it must
 * come before the renderer starts.
 */
#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app_assets.h"
#include "core/paths.h"
#include "platform/atomic_file.h"
#include "shell/shell.h"

namespace bl {

std::optional<std::string> pick_start_path(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    struct stat info;
    // Returned as typed, so a relative path stays relative.
    if (!args[i].empty() && ::stat(args[i].c_str(), &info) == 0) return args[i];
  }
  return std::nullopt;
}

namespace {

// Mesa's index: a header and 65536 keys of 20 bytes, with room to spare.
constexpr off_t SHADER_INDEX_BYTES = off_t{2} << 20;

// Whether a file of `bytes` fits in the existing folder `folder`; the file goes again at once.
bool room_for(const std::string& folder, off_t bytes) {
  std::string named;
  // An unnamed file vanishes with its descriptor, even if the process dies here.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named = join_path(folder, random_sibling_name("shader-cache-probe", "."));
    fd = ::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  // Reserves real blocks; merely setting the length could leave a sparse file that succeeds on a
  // full disk.
  const bool fits = ::posix_fallocate(fd, 0, bytes) == 0;
  ::close(fd);
  if (!named.empty()) ::unlink(named.c_str());
  return fits;
}

}  // namespace

bool takes_shader_cache(const std::string& folder) {
  std::string at = folder;
  struct stat st{};
  while (::stat(at.c_str(), &st) != 0 && errno == ENOENT && has_parent(at)) at = parent_path(at);
  return S_ISDIR(st.st_mode) && room_for(at, SHADER_INDEX_BYTES);
}

void keep_shader_cache_off_a_full_disk(const std::optional<std::string>& cache) {
  if (std::getenv("MESA_SHADER_CACHE_DISABLE")) return;  // the user's own choice stands
  const char* own = std::getenv("MESA_SHADER_CACHE_DIR");
  // A relative or empty override gives way to `cache`; with neither, nothing is probed.
  const std::optional<std::string> folder = own && *own == '/' ? std::optional<std::string>(own) : cache;
  if (folder && !takes_shader_cache(*folder)) ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

std::optional<RgbaImage> app_icon() {
  const auto data = app_assets::brisklane_png();
  int w = 0, h = 0, channels = 0;
  // The final 4 forces RGBA, so a 2x3 image copies 24 bytes whatever `channels` reports.
  unsigned char* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  RgbaImage image{w, h, std::vector<unsigned char>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(pixels);
  return image;
}

}  // namespace bl
