// The size rule every decoder applies before it allocates pixels; the decoder modules build
// this file too.
#include <algorithm>
#include <string>

#include "viewer/viewer.h"

namespace bl {

Status check_dimensions(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  if (width == 0 || height == 0) return fail("image: empty picture");
  const auto side = static_cast<std::uint64_t>(std::max(limits.max_side, 1));
  if (width > side || height > side || width * height > limits.max_pixels || width * height * 4 > limits.max_bytes)
    return fail("image: " + std::to_string(width) + " x " + std::to_string(height) + " exceeds the size limit");
  return {};
}

}  // namespace bl
