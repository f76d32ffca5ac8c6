// Owns: drawing an SVG document through the librsvg module (view/modules/svg_entry.h, loaded
// with the first document drawn), and the file of SVGs drawn ahead by the build (the embedded
// icons at the sizes a start at 100 % shows), which the program and the build step that
// writes it share.
// Does not: know which documents or sizes are drawn ahead (src/view/CMakeLists.txt names them).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/result.h"
#include "core/texture.h"

namespace bl {

// Cairo's ARGB32 (premultiplied, blue-green-red-alpha in memory) to straight RGBA.
RgbaImage rgba_from_premultiplied_bgra(const unsigned char* data, int width, int height, int stride);
// Renders an SVG document with librsvg into a width x height image (the document scaled to fit);
// fails when the module cannot be loaded.
Result<RgbaImage> render_svg(std::span<const unsigned char> svg, int width, int height);

// The image the build drew of `svg` at this size, if it drew one.
std::optional<RgbaImage> drawn_ahead(std::span<const unsigned char> svg, int width, int height);

// What tells one document from another in the file: FNV-1a over its bytes, and its length.
std::uint64_t svg_hash(std::span<const unsigned char> svg);

// The file: a count (8 bytes), that many records sorted by document and size, then the pixels
// (straight RGBA, rows top to bottom) each record points at.
struct DrawnSvg {
  std::uint64_t hash = 0;
  std::uint64_t length = 0;  // of the document
  std::uint32_t width = 0, height = 0;
  std::uint64_t offset = 0;  // of the pixels, from the file's start
};

}  // namespace bl
