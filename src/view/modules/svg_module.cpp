// SVG drawing through librsvg, in a module of its own: librsvg, cairo and pango are loaded
// with the first document the build did not draw ahead.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>
#include <string>

#include "view/modules/svg_entry.h"

namespace bl {

namespace {

// One deleter serves both handles: the pointer's type picks the overload.
struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

Result<RgbaImage> draw_with_librsvg(std::span<const unsigned char> svg, int width, int height) {
  if (width <= 0 || height <= 0) return fail("empty image size");
  // Must start null, as GLib expects of an error slot. Once set, it is ours to free, after its
  // message has been copied.
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
  if (!handle) {
    std::string text = error ? error->message : "unreadable SVG";
    if (error) g_error_free(error);
    return fail(text);
  }
  // Declared before the context, so it is destroyed after it.
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  // The document is scaled to fit this rectangle, keeping its proportions.
  const RsvgRectangle viewport{0, 0, double(width), double(height)};
  const bool drawn = rsvg_handle_render_document(handle, cr.get(), &viewport, &error);
  // Released before the result is tested, so both outcomes free it; the error does not depend on
  // it.
  g_object_unref(handle);
  if (!drawn) {
    std::string text = error ? error->message : "SVG not drawable";
    if (error) g_error_free(error);
    return fail(text);
  }
  // Cairo may hold drawing back: the pixels are read directly, so they must be flushed first.
  cairo_surface_flush(surface.get());
  // Rows are stepped by cairo's stride, which may be wider than width * 4. The pixels must be
  // converted before the surface goes at the return.
  return rgba_from_premultiplied_bgra(cairo_image_surface_get_data(surface.get()), width, height,
                                      cairo_image_surface_get_stride(surface.get()));
}

}  // namespace bl

// C linkage keeps the plain name that SVG_DRAW spells, and the visibility keeps it exported. `out`
// is written on success only, `error` on failure only.
extern "C" [[gnu::visibility("default")]] bool bl_svg_draw(const unsigned char* svg, std::size_t length, int width,
                                                           int height, bl::RgbaImage& out, std::string& error) {
  // A lookup by name checks no types, so the signature is tied to SvgDraw here.
  static_assert(std::is_same_v<decltype(&bl_svg_draw), bl::SvgDraw>);
  try {
    bl::Result<bl::RgbaImage> image = bl::draw_with_librsvg({svg, length}, width, height);
    if (!image) {
      error = std::move(image.error());
      return false;
    }
    out = std::move(*image);
    return true;
  } catch (...) {
    error = "SVG not drawable";  // memory, or a throw from the libraries
    return false;
  }
}
