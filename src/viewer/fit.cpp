#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>

#include "viewer/internal.h"

namespace bl {

PixelSize fit_box(int width, int height, int d) {
  d = std::max(d, 1);
  if (width <= d && height <= d) return {width, height};
  const double ratio = std::min(static_cast<double>(d) / width, static_cast<double>(d) / height);
  // std::round rounds halves away from zero.
  return {std::max(1, static_cast<int>(std::round(width * ratio))), std::max(1, static_cast<int>(std::round(height * ratio)))};
}

namespace {

// Debian's stb_image_resize asserts (and aborts) with the triangle filter when a side shrinks
// by less than half; there the box filter, also widened by the shrink, averages the area.
stbir_filter filter_for(int from, int to) { return 2 * to <= from ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX; }

}  // namespace

RgbaImage resize_rgba(const RgbaImage& image, PixelSize to) {
  RgbaImage out{to.width, to.height, std::vector<unsigned char>(std::size_t(to.width) * to.height * 4)};
  // Straight alpha: stb weights colours by alpha itself. The filters widen with the shrink.
  stbir_resize(image.pixels.data(), image.width, image.height, 0, out.pixels.data(), to.width, to.height, 0,
               STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, filter_for(image.width, to.width),
               filter_for(image.height, to.height), STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

RgbaImage fit_image(RgbaImage image, int d) {
  const PixelSize to = fit_box(image.width, image.height, d);
  if (to.width == image.width && to.height == image.height) return image;
  return resize_rgba(image, to);
}

std::optional<RgbaImage> image_thumbnail(const std::string& path, std::string_view ext, int size,
                                         const DecodeLimits& limits) {
  const int d = std::max(size, 1);
  Result<RgbaImage> decoded = decode_image(path, ext, d, limits);
  if (!decoded) return std::nullopt;
  return fit_image(std::move(*decoded), d);
}

}  // namespace bl
