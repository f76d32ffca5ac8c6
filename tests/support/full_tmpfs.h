// Test helper: a tiny tmpfs mounted in this test process's private mount namespace and filled
// to the last block, as a full disk. Skipped (`skip_reason`) where no mount namespace is allowed.
#pragma once
#include <filesystem>
#include <string>

namespace bl {

class FullTmpfs {
 public:
  // Mounts it on `point` (made first); the folders `keep` (relative) are made before it fills.
  explicit FullTmpfs(const std::filesystem::path& point, std::initializer_list<const char*> keep = {});
  ~FullTmpfs();
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;

  bool mounted() const { return skip_reason.empty(); }
  std::string skip_reason;

 private:
  std::filesystem::path point_;
};

}  // namespace bl
