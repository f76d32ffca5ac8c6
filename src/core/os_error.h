// Owns: the one way a system error number is written for the user.
#pragma once
#include <string>

namespace bl {

// The system's message, then " (os error N)": "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// What a file system that keeps no Unix modes or owners (FAT through FUSE, vfat) answers a
// change of them: what was written is still whole.
bool holds_no_modes(int error_number);

}  // namespace bl
