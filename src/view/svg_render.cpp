/*
 * Draws an SVG document through a function taken from a separately loaded module, and passes
 * failures on as errors.
 */
#include "view/svg_render.h"

#include "platform/module.h"
#include "view/modules/svg_entry.h"

namespace bl {

Result<RgbaImage> render_svg(std::span<const unsigned char> svg, int width, int height) {
  if (width <= 0 || height <= 0) return fail("empty image size");
  // Static: loading is tried once, and a failure is kept too.
  static const Result<void*> entry = load_module_entry(SVG_MODULE, SVG_DRAW);
  if (!entry) return fail(entry.error());
  RgbaImage image;
  std::string error;
  if (!reinterpret_cast<SvgDraw>(*entry)(svg.data(), svg.size(), width, height, image, error)) return fail(error);
  return image;
}

}  // namespace bl
