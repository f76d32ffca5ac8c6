// What the program, the librsvg module and the build step that draws ahead all use.
#include <algorithm>

#include "view/svg_render.h"

namespace bl {

RgbaImage rgba_from_premultiplied_bgra(const unsigned char* data, int width, int height, int stride) {
  RgbaImage image{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4)};
  unsigned char* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + std::size_t(y) * stride;
    for (int x = 0; x < width; ++x, out += 4) {
      const unsigned char* p = row + std::size_t(x) * 4;
      const unsigned a = p[3];
      if (a == 0) continue;  // fully transparent stays all zero
      auto straight = [a](unsigned c) { return (unsigned char)std::min(255u, (c * 255 + a / 2) / a); };
      out[0] = straight(p[2]);
      out[1] = straight(p[1]);
      out[2] = straight(p[0]);
      out[3] = (unsigned char)a;
    }
  }
  return image;
}

std::uint64_t svg_hash(std::span<const unsigned char> svg) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : svg) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

}  // namespace bl
