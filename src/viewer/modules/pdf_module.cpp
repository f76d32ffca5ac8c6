// The first page of a PDF through poppler-cpp, in a module of its own.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "viewer/modules/entries.h"

namespace bl {
namespace {

// Poppler prints its complaints about broken files on stderr unless told otherwise.
void quiet(const std::string&, void*) {}
// Runs while the module is being loaded, so the handler is in place before the first document is
// parsed.
const bool silenced = (poppler::set_debug_error_function(quiet, nullptr), true);

// The width is fixed at `size` and the height follows the page's proportions, so a tall page gives
// a picture taller than `size`.
std::optional<RgbaImage> first_page(std::span<const unsigned char> bytes, int size, const DecodeLimits& limits) {
  (void)silenced;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
  // A locked document needs a password before its pages can be drawn, so it counts as having none.
  if (!doc || doc->is_locked() || doc->pages() < 1) return std::nullopt;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return std::nullopt;

  const poppler::rectf box = page->page_rect();
  const poppler::page::orientation_enum turn = page->orientation();
  // The page box is measured before rotation. A page turned a quarter swaps its sides, or the
  // picture would get the wrong proportions.
  const bool sideways = turn == poppler::page::landscape || turn == poppler::page::seascape;
  const double w = std::max(1.0, sideways ? box.height() : box.width());
  const double h = std::max(1.0, sideways ? box.width() : box.height());
  // A 595 by 842 point page at size 256 gives scale 0.430, height 362 and, from 72 points to the
  // inch, about 31 dpi.
  const float scale = static_cast<float>(size) / static_cast<float>(w);
  const int width = size;
  // The clamp comes before the cast, so an extremely long page cannot overflow the int.
  const int height = static_cast<int>(std::clamp(std::round(static_cast<double>(scale) * h), 1.0, 65535.0));
  if (!check_dimensions(width, height, limits)) return std::nullopt;

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_argb32);
  const double dpi = 72.0 * static_cast<double>(scale);
  poppler::image rendered = renderer.render_page(page.get(), dpi, dpi, 0, 0, width, height);
  // The copy below walks width by height pixels, so a picture of another size must not reach it.
  if (!rendered.is_valid() || rendered.width() != width || rendered.height() != height) return std::nullopt;

  // ARGB32 in memory is blue, green, red, alpha; the paper makes every pixel opaque.
  RgbaImage out{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    // Poppler's rows may be padded, so each one starts at a multiple of its own row length, while
    // the output rows are packed.
    const auto* row = reinterpret_cast<const unsigned char*>(rendered.const_data()) + std::size_t(y) * rendered.bytes_per_row();
    unsigned char* dst = out.pixels.data() + std::size_t(y) * width * 4;
    for (int x = 0; x < width; ++x, row += 4, dst += 4) {
      dst[0] = row[2];
      dst[1] = row[1];
      dst[2] = row[0];
      dst[3] = 255;
    }
  }
  return out;
}

}  // namespace
}  // namespace bl

// C linkage keeps the exported name equal to PDF_FIRST_PAGE, by which the loader looks it up.
extern "C" [[gnu::visibility("default")]] bool bl_pdf_first_page(const unsigned char* bytes, std::size_t length, int size,
                                                                 const bl::DecodeLimits& limits, bl::RgbaImage& out) {
  // The caller casts an untyped pointer to PdfFirstPage, so a signature that drifts apart is
  // caught here, at compile time.
  static_assert(std::is_same_v<decltype(&bl_pdf_first_page), bl::PdfFirstPage>);
  try {
    std::optional<bl::RgbaImage> page = bl::first_page({bytes, length}, size, limits);
    if (!page) return false;
    // `out` is written only on success; on false the caller's picture is as it was.
    out = std::move(*page);
    return true;
  } catch (...) {
    return false;  // poppler's own throws, or memory: no page
  }
}
