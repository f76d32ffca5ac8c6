// Build step: draws SVG documents with librsvg at the sizes given and writes them into one
// file the program embeds (the layout is DrawnSvg's, view/svg_render.h), so that a start at
// those sizes runs none of librsvg.
// Usage: draw_svgs OUT FILE=WxH[,WxH...]...
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "view/modules/svg_entry.h"

namespace {

struct Drawn {
  bl::DrawnSvg record;
  std::vector<unsigned char> pixels;
};

bool draw_one(const std::string& spec, std::vector<Drawn>& out) {
  const auto equals = spec.rfind('=');
  if (equals == std::string::npos) return false;
  std::ifstream in(spec.substr(0, equals), std::ios::binary);
  if (!in) return false;
  const std::vector<unsigned char> svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (svg.empty()) return false;
  for (std::size_t at = equals + 1; at < spec.size();) {
    const std::size_t end = std::min(spec.find(',', at), spec.size());
    int width = 0, height = 0;
    if (std::sscanf(spec.substr(at, end - at).c_str(), "%dx%d", &width, &height) != 2) return false;
    bl::Result<bl::RgbaImage> image = bl::draw_with_librsvg(svg, width, height);
    if (!image) {
      std::fprintf(stderr, "draw_svgs: %s: %s\n", spec.c_str(), image.error().c_str());
      return false;
    }
    out.push_back({{.hash = bl::svg_hash(svg), .length = svg.size(), .width = std::uint32_t(width),
                    .height = std::uint32_t(height)},
                   std::move(image->pixels)});
    at = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<Drawn> drawn;
  for (int i = 2; i < argc; ++i)
    if (!draw_one(argv[i], drawn)) {
      std::fprintf(stderr, "draw_svgs: cannot draw %s\n", argv[i]);
      return 1;
    }
  const auto order = [](const Drawn& d) {
    return std::tuple(d.record.hash, d.record.length, d.record.width, d.record.height);
  };
  std::ranges::sort(drawn, {}, order);
  const std::uint64_t count = drawn.size();
  // The pixels of one size lie together: a start reads mostly one size of icon.
  std::vector<Drawn*> by_size;
  for (Drawn& each : drawn) by_size.push_back(&each);
  std::ranges::stable_sort(by_size, {}, [](const Drawn* d) { return std::pair(d->record.width, d->record.height); });
  std::uint64_t offset = sizeof count + count * sizeof(bl::DrawnSvg);
  for (Drawn* each : by_size) {
    each->record.offset = offset;
    offset += each->pixels.size();
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(&count), sizeof count);
  for (const Drawn& each : drawn) file.write(reinterpret_cast<const char*>(&each.record), sizeof each.record);
  for (const Drawn* each : by_size)
    file.write(reinterpret_cast<const char*>(each->pixels.data()), std::streamsize(each->pixels.size()));
  return file.good() ? 0 : 1;
}
