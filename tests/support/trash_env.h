// Test helpers for the Recycle Bin: a private home whose trash is the test's own, and a
// folder on another file system for the per-mount trash.
#pragma once
#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace bl {

// HOME and XDG_DATA_HOME point into a temporary folder for the scope.
struct TrashHome {
  TempDir root;
  ScopedEnv home{"HOME", root.str() + "/home"};
  ScopedEnv data{"XDG_DATA_HOME", root.str() + "/data"};

  std::filesystem::path trash() const { return root.path() / "data/Trash"; }
};

// A folder on a file system that is not the temporary folder's: a tmpfs mounted in a
// private mount namespace when the process may do so, else a fresh folder in /dev/shm
// when that is another file system. Call it before starting any thread.
class OtherFileSystem {
 public:
  explicit OtherFileSystem(const TempDir& near);
  ~OtherFileSystem();
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;

  bool available() const { return folder_.has_value(); }
  // Our own mount (free to shape), not the shared /dev/shm.
  bool is_private() const { return private_; }
  const std::filesystem::path& topdir() const { return topdir_; }
  const std::filesystem::path& folder() const { return *folder_; }

 private:
  std::filesystem::path topdir_;
  std::optional<std::filesystem::path> folder_;
  bool private_ = false;
};

}  // namespace bl
