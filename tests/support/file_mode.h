// Test helper: the permission bits of a file-system object (links followed).
#pragma once
#include <sys/types.h>

#include <filesystem>

namespace bl {

mode_t file_mode(const std::filesystem::path& path);

}  // namespace bl
