#include "view/svg_render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <memory>
#include <string>

namespace bl {

namespace {

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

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

Result<RgbaImage> render_svg(std::span<const unsigned char> svg, int width, int height) {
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

std::uint64_t svg_hash(std::span<const unsigned char> svg) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : svg) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

}  // namespace bl
