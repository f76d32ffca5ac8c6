// Private to the editor folder.
#pragma once
#include <string_view>

namespace bl {

// A character beyond U+FFFF in valid UTF-8 (its lead byte is F0 or more).
bool has_non_bmp(std::string_view text);

}  // namespace bl
