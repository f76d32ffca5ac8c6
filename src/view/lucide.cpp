// The embedded Lucide table and SVG rasterising with librsvg.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lucide_svg.h"
#include "view/view.h"

namespace bl {

namespace {

std::vector<LucideIcon> build_table() {
  std::vector<LucideIcon> table;
  for (const lucide_svg::File& file : lucide_svg::files()) {
    std::string_view name = file.name;
    name.remove_suffix(std::string_view(".svg").size());
    table.push_back({name, {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()}});
  }
  std::sort(table.begin(), table.end(), [](const LucideIcon& a, const LucideIcon& b) { return a.name < b.name; });
  return table;
}

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

std::span<const LucideIcon> lucide_icons() {
  static const std::vector<LucideIcon> table = build_table();
  return table;
}

std::size_t lucide_index(std::string_view name) {
  const auto icons = lucide_icons();
  auto it = std::lower_bound(icons.begin(), icons.end(), name,
                             [](const LucideIcon& icon, std::string_view n) { return icon.name < n; });
  if (it == icons.end() || it->name != name) {
    // Callers pass literal names only: an unknown one is a programming error.
    std::fprintf(stderr, "icone Lucide inconnue: %.*s\n", int(name.size()), name.data());
    std::abort();
  }
  return std::size_t(it - icons.begin());
}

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

RgbaImage padded_to_power_of_two(RgbaImage image) {
  const int width = int(std::bit_ceil(unsigned(image.width))), height = int(std::bit_ceil(unsigned(image.height)));
  if (image.width <= 0 || image.height <= 0 || (width == image.width && height == image.height)) return image;
  RgbaImage padded{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    const unsigned char* from = image.pixels.data() + std::size_t(std::min(y, image.height - 1)) * image.width * 4;
    unsigned char* to = padded.pixels.data() + std::size_t(y) * width * 4;
    std::copy_n(from, std::size_t(image.width) * 4, to);
    for (int x = image.width; x < width; ++x) std::copy_n(from + std::size_t(image.width - 1) * 4, 4, to + std::size_t(x) * 4);
  }
  return padded;
}

Result<RgbaImage> rasterize_svg(std::span<const unsigned char> svg, int width, int height) {
  if (width <= 0 || height <= 0) return fail("empty image size");
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
  if (!handle) {
    std::string text = error ? error->message : "unreadable SVG";
    if (error) g_error_free(error);
    return fail(text);
  }
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  const RsvgRectangle viewport{0, 0, double(width), double(height)};
  const bool drawn = rsvg_handle_render_document(handle, cr.get(), &viewport, &error);
  g_object_unref(handle);
  if (!drawn) {
    std::string text = error ? error->message : "SVG not drawable";
    if (error) g_error_free(error);
    return fail(text);
  }
  cairo_surface_flush(surface.get());
  return rgba_from_premultiplied_bgra(cairo_image_surface_get_data(surface.get()), width, height,
                                      cairo_image_surface_get_stride(surface.get()));
}

}  // namespace bl
