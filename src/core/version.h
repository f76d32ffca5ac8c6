// Owns: the program's version text, shown in the bottom bar and the About window.
#pragma once

namespace bl {

inline constexpr const char* APP_VERSION_LABEL = "v0.42.0 light";

}  // namespace bl
