// Owns: the reader threads of a content search, which read and test files while the walk goes
// on and hand their hits back in the order the files were given; private to the search engine.
// Does not: walk, match names or send events.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/search_scan.h"

namespace bl {

// A folder of the walk, kept open for the readers of its files.
struct OpenFolder {
  int fd = -1;
  explicit OpenFolder(int descriptor) : fd(descriptor) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
};

struct FileJob {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;  // in `folder`
  std::string path;  // as hits carry it
};

class ReaderPool {
 public:
  struct Shared;  // what the pool and its threads share

  // One reader thread per test; `cancel` stops a file being read.
  ReaderPool(std::vector<ContentTest> tests, CancelFlag cancel);
  // Drops the files not yet read and waits for the readers to leave.
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // True when `count` more files fit beside those out: else take a result first.
  bool room_for(std::size_t count) const;
  // Files given and not yet taken back.
  std::uint64_t pending() const;
  // Hands over several files at once, numbered on from the last given: one wake-up for all.
  void give(std::vector<FileJob> jobs);
  // The hits of the oldest file not yet taken (none when it could not be read), once it is read.
  std::optional<std::vector<SearchHit>> take_oldest();
  // The hits of every file read from the oldest on, up to the first still being read.
  std::vector<std::vector<SearchHit>> take_read();

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace bl
