// Internal: the final name of a path as the operations see it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace bl {

// The last component; nothing for "/", an empty path, or a path ending in "..".
std::optional<std::string> final_name(std::string_view path);

}  // namespace bl
