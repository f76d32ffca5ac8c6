// Owns: loading a shared module built with the program, on first use, and finding its entry.
// Does not: know what a module holds, or ever unload one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace bl {

// Where a module file is looked for, in order: beside the executable, then the folder the build
// put it in (tests and benches run from other folders).
std::vector<std::string> module_folders();

// Loads the first regular file named `file` in `folders` (it stays loaded for the process's
// life) and returns the address of its exported `entry`.
Result<void*> load_module_entry(std::string_view file, const char* entry, const std::vector<std::string>& folders);
Result<void*> load_module_entry(std::string_view file, const char* entry);

}  // namespace bl
