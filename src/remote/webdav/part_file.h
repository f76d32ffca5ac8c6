// Owns: the hidden sibling a download is written to before it takes the target's name.
// Does not: move any bytes over the network.
#pragma once
#include "core/result.h"

#include <string>
#include <string_view>

namespace bl {

// A new file beside `target` (".<name>.<n>.part", created O_EXCL, mode from the umask).
// Dropped without commit(), it is closed and removed: the target is never touched.
class PartFile {
 public:
  static Result<PartFile> create(const std::string& target);
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  ~PartFile();

  Status write(std::string_view bytes);
  // Closes the file and renames it over the target.
  Status commit();
  const std::string& path() const { return path_; }

 private:
  PartFile(int fd, std::string path, std::string target);
  int fd_ = -1;
  std::string path_;
  std::string target_;
};

}  // namespace bl
