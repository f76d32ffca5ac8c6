// Helpers shared by the application's own files.
#pragma once
#include <string>

namespace bl {

// An existing folder, links followed; any error counts as no.
bool is_existing_folder(const std::string& path);

}  // namespace bl
