// Owns: finding, among many folders, the ones that hold a path, in time that grows with the
// path and not with the number of folders.
// Does not: touch the file system (whole-component text comparison, as path_within).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bl {

class FolderIndex {
 public:
  // Folders spelt differently but equal by same_path are one: the first added keeps its position.
  void add(std::string_view folder, std::size_t position);
  // The positions of the folders `path` lies within (path_within), the outermost first.
  std::vector<std::size_t> holding(std::string_view path) const;

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> by_key_;  // by path_key
};

}  // namespace bl
