/*
 * Picks the decoder for one thumbnail request from the kind of its extension, and wraps that
 * choice in a callable that carries its own limits and shell sources.
 */
#include <algorithm>

#include "viewer/viewer.h"

namespace bl {

std::optional<RgbaImage> make_thumbnail(const ThumbRequest& request, const DecodeLimits& limits,
                                        const ShellSources& shell) {
  // A negative size would turn huge as an unsigned number, so it is raised to 1 first: -1 gives a
  // 1 by 1 box.
  const auto d = static_cast<std::uint64_t>(std::max(request.size, 1));
  switch (thumb_kind(request.ext)) {
    case ThumbKind::Image: return image_thumbnail(request.path, request.ext, request.size, limits);
    case ThumbKind::Pdf: return render_pdf_page(request.path, request.size, limits);
    case ThumbKind::Raw: return run_raw_decode_thread(request.path, d, d, limits);
    case ThumbKind::Video:
    case ThumbKind::Office: return run_shell_thumbnail_thread(request.path, request.ext, request.size, shell);
    case ThumbKind::None: break;
  }
  return std::nullopt;
}

ThumbMaker thumbnail_maker(const DecodeLimits& limits, ShellSources shell) {
  return [limits, shell = std::move(shell)](const ThumbRequest& request) { return make_thumbnail(request, limits, shell); };
}

}  // namespace bl
