#include <stb_image.h>
#include <sys/stat.h>

#include "app_assets.h"
#include "shell/shell.h"

namespace bl {

std::optional<std::string> pick_start_path(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    struct stat info;
    if (!args[i].empty() && ::stat(args[i].c_str(), &info) == 0) return args[i];
  }
  return std::nullopt;
}

std::optional<RgbaImage> app_icon() {
  const auto data = app_assets::brisklane_png();
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  RgbaImage image{w, h, std::vector<unsigned char>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(pixels);
  return image;
}

}  // namespace bl
