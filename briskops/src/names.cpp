/*
 * Copies the last component out of the path, so the name outlives the caller's view.
 */
#include "names.h"

#include "core/paths.h"

namespace bl {

std::optional<std::string> final_name(std::string_view path) {
  const auto components = path_components(path);
  if (components.empty() || components.back() == ".." || components.back() == "/") return std::nullopt;
  return std::string(components.back());
}

}  // namespace bl
