// Owns: the records of a browsed archive: its entries as read once when it was opened.
// Does not: read archives or list their folders (the pane listing builds rows from them).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bl {

struct ArchiveEntry {
  std::string name;  // full inner path, "/" between components
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // Windows file time
  bool is_dir = false;
};

// The archive part of a tab.
struct ArchiveView {
  std::string archive_path;  // the archive file on the local disk
  std::string root;          // pseudo-path /ARCHIVE/<n>
  std::vector<ArchiveEntry> entries;  // in archive order
};

}  // namespace bl
