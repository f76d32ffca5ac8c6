// The embedded Lucide table, and SVG rasterising: drawn ahead by the build, else by librsvg.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "drawn_svgs.h"
#include "lucide_svg.h"
#include "view/svg_render.h"
#include "view/view.h"

namespace bl {

namespace {

// Gives each embedded SVG an entry of name and bytes. The bytes are viewed in place, not copied,
// so an entry is good only as long as the embedded data it points into.
std::vector<LucideIcon> build_table() {
  std::vector<LucideIcon> table;
  for (const lucide_svg::File& file : lucide_svg::files()) {
    std::string_view name = file.name;
    // Cuts four characters without looking at them: "house.svg" becomes "house". Each embedded
    // name must therefore end in ".svg".
    name.remove_suffix(std::string_view(".svg").size());
    table.push_back({name, {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()}});
  }
  // lucide_index searches by halves with this same comparison, so the order must hold before the
  // table is handed out.
  std::sort(table.begin(), table.end(), [](const LucideIcon& a, const LucideIcon& b) { return a.name < b.name; });
  return table;
}

}  // namespace

// Built on the first call and never changed after, so spans and the indices taken from them stay
// valid while the program runs.
std::span<const LucideIcon> lucide_icons() {
  static const std::vector<LucideIcon> table = build_table();
  return table;
}

// The index returned is a position in the sorted table: adding or removing an icon shifts those
// after it, so keep names, not indices, across builds.
std::size_t lucide_index(std::string_view name) {
  const auto icons = lucide_icons();
  auto it = std::lower_bound(icons.begin(), icons.end(), name,
                             [](const LucideIcon& icon, std::string_view n) { return icon.name < n; });
  // The search stops at the first name not below the one asked: with only "a" and "c", asking for
  // "b" lands on "c", hence the equality test.
  if (it == icons.end() || it->name != name) {
    // Callers pass literal names only: an unknown one is a programming error.
    std::fprintf(stderr, "icone Lucide inconnue: %.*s\n", int(name.size()), name.data());
    std::abort();
  }
  return std::size_t(it - icons.begin());
}

// The image keeps the top left corner and its last column and row are repeated into the rest, so
// filtering at its edge blends with its own colour. A 24x20 image becomes 32x32: its texture
// coordinates then end at 0.75 and 0.625.
RgbaImage padded_to_power_of_two(RgbaImage image) {
  const int width = int(std::bit_ceil(unsigned(image.width))), height = int(std::bit_ceil(unsigned(image.height)));
  // An empty image has no last row or column to repeat, so it must leave here.
  if (image.width <= 0 || image.height <= 0 || (width == image.width && height == image.height)) return image;
  RgbaImage padded{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    // Rows past the last one read the last one again: with 20 rows, rows 20 to 31 copy row 19.
    const unsigned char* from = image.pixels.data() + std::size_t(std::min(y, image.height - 1)) * image.width * 4;
    unsigned char* to = padded.pixels.data() + std::size_t(y) * width * 4;
    std::copy_n(from, std::size_t(image.width) * 4, to);
    for (int x = image.width; x < width; ++x) std::copy_n(from + std::size_t(image.width - 1) * 4, 4, to + std::size_t(x) * 4);
  }
  return padded;
}

namespace {

// The file starts with a 64-bit count, then that many records. They are copied out because raw
// bytes promise no alignment for DrawnSvg.
std::span<const DrawnSvg> drawn_records() {
  static const std::vector<DrawnSvg> records = [] {
    const std::span<const unsigned char> file = drawn_svgs::drawn_svgs_bin();
    std::uint64_t count = 0;
    std::memcpy(&count, file.data(), sizeof count);
    std::vector<DrawnSvg> out(count);
    std::memcpy(out.data(), file.data() + sizeof count, count * sizeof(DrawnSvg));
    return out;
  }();
  return records;
}

}  // namespace

std::optional<RgbaImage> drawn_ahead(std::span<const unsigned char> svg, int width, int height) {
  const auto records = drawn_records();
  // The records must be stored sorted by this same tuple, as the search below relies on it.
  const auto order = [](const DrawnSvg& r) { return std::tuple(r.hash, r.length, r.width, r.height); };
  const auto wanted = std::tuple(svg_hash(svg), std::uint64_t(svg.size()), std::uint32_t(width), std::uint32_t(height));
  const auto found = std::ranges::lower_bound(records, wanted, {}, order);
  if (found == records.end() || order(*found) != wanted) return std::nullopt;
  // The offset counts from the start of the file, count and records included.
  const unsigned char* pixels = drawn_svgs::drawn_svgs_bin().data() + found->offset;
  return RgbaImage{width, height, std::vector<unsigned char>(pixels, pixels + std::size_t(width) * height * 4)};
}

// The size test comes first because drawn_ahead turns both sides into unsigned numbers. A lookup
// hit needs the same bytes and the exact size; anything else is drawn now.
Result<RgbaImage> rasterize_svg(std::span<const unsigned char> svg, int width, int height) {
  if (width <= 0 || height <= 0) return fail("empty image size");
  if (std::optional<RgbaImage> image = drawn_ahead(svg, width, height)) return std::move(*image);
  return render_svg(svg, width, height);
}

}  // namespace bl
