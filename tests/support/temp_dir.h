// Test helpers: a temporary folder removed at the end, file writers, scoped environment.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace bl {

class TempDir {
 public:
  TempDir();
  // Below `parent` instead of the temporary folder (/dev/shm for trees of many folders: they
  // are made and removed there without waiting for a disk).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `content` to `relative` (parents created) and returns the full path.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;
  std::filesystem::path mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Every file and folder below `root`, by relative path, with its content ("/" for a folder).
std::map<std::string, std::string> file_tree(const std::filesystem::path& root);

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Works in `folder` for the scope: the tests after it keep a working folder that exists.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(old_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace bl
