// Test helpers for trees deeper than any stack: a chain of folders made and taken apart one
// level at a time through descriptors, and a lowered open-file limit for the scope.
#pragma once
#include <sys/resource.h>

#include <string>

namespace bl {

// Which levels of a chain hold a file "leaf".
enum class ChainLeaves { Deepest, EveryLevel };

// `levels` folders named `name`, one inside the other, below `root`, the deepest (or each of
// them) holding a file "leaf" with `leaf_text`.
void make_chain(const std::string& root, int levels, const std::string& name = "d",
                const std::string& leaf_text = "leaf", ChainLeaves leaves = ChainLeaves::Deepest);

// How many levels of `name` lie below `root`, and the text of the deepest "leaf" (empty when none).
struct ChainShape {
  int levels = 0;
  std::string leaf;
};
ChainShape chain_shape(const std::string& root, const std::string& name = "d");

// Removes a chain below `root` and its leaves from its deepest level up, one descriptor at a time.
void remove_chain(const std::string& root, const std::string& name = "d");

// The soft limit of open files lowered to `limit` for the scope.
class ScopedFileLimit {
 public:
  explicit ScopedFileLimit(rlim_t limit);
  ~ScopedFileLimit();
  ScopedFileLimit(const ScopedFileLimit&) = delete;
  ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

 private:
  rlimit old_{};
};

// The descriptors this process holds now.
int open_descriptors();

}  // namespace bl
