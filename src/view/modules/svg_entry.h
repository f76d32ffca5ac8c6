// The entry of the SVG module: librsvg and its libraries (cairo, pango) come with it, loaded
// with the first document that was not drawn ahead.
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "view/svg_render.h"

namespace bl {

inline constexpr const char* SVG_MODULE = "brisklane_svg.so";
inline constexpr const char* SVG_DRAW = "bl_svg_draw";
// `svg` drawn width x height into `out`; false with the reason in `error`.
using SvgDraw = bool (*)(const unsigned char* svg, std::size_t length, int width, int height, RgbaImage& out,
                         std::string& error);

// The module's drawing; the build step that draws ahead links it directly.
Result<RgbaImage> draw_with_librsvg(std::span<const unsigned char> svg, int width, int height);

}  // namespace bl
