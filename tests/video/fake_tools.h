// Fake ffmpeg/ffprobe: shell scripts written into a temporary folder for the tests to run.
#pragma once
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace bl {

// Writes an executable "#!/bin/sh" script `name` holding `body` into `dir`; returns its path.
inline std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::filesystem::path path = dir.write(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

}  // namespace bl
