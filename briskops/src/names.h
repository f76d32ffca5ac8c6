// Internal: the final name of a path as the operations see it, and texts several workers share.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace bl {

// The last component; nothing for "/", an empty path, or a path ending in "..".
std::optional<std::string> final_name(std::string_view path);

// Refusal of anything but a regular file where file content is read.
inline constexpr Text NOT_REGULAR{"Not a regular file", "Pas un fichier ordinaire"};

}  // namespace bl
