// Owns: the entries of a copy or move plan, packed, since a plan can hold millions of them:
// eleven bytes an entry besides its name, names kept one after the other in chunks that never
// move. Does not: walk anything (the plan does) or make paths.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bl {

// What planning saw of the source. A job's own sources are followed through links; the entries
// of a folder it walks are taken as they are: a regular file, a link (copied as a link, never
// followed) or a special file (refused, never opened).
enum class SourceKind : std::uint8_t { Followed, Regular, Link, Special };

inline constexpr std::uint32_t NO_PARENT = UINT32_MAX;

// One planned entry. It holds its name and the index of the folder entry holding it, not its
// paths: a tree's names are kept once whatever its depth, and paths are made when it runs.
struct PlannedEntry {
  std::string_view name;      // valid as long as the entries are
  std::uint64_t size = 0;     // 0 for a folder and for a file whose size cannot be read
  std::uint32_t parent = NO_PARENT;  // none for a source of the job itself
  SourceKind kind = SourceKind::Followed;
  bool is_dir = false;  // a folder to create rather than a file to transfer
};

class PlannedEntries {
 public:
  // Keeps a copy of the name; the index of the entry is size() before the call.
  void push_back(const PlannedEntry& entry);

  PlannedEntry operator[](std::uint32_t index) const {
    const Block& block = *blocks_[index / BLOCK];
    const std::uint32_t slot = index % BLOCK;
    const std::uint16_t start = slot == 0 ? 0 : block.name_end[slot - 1];
    const std::uint8_t flags = block.flags[slot];
    return {(flags & LONG_NAME) != 0 ? long_name(index)
                                     : std::string_view(block.names + start, block.name_end[slot] - start),
            block.size[slot] == LARGE_SIZE ? large_size(index) : block.size[slot], block.parent[slot],
            static_cast<SourceKind>(flags & KIND_BITS), (flags & IS_DIR) != 0};
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // Within a block a name's end is 16 bits from the block's first name, which holds for 256
  // names of up to 255 bytes; a longer name (some file systems count characters, not bytes)
  // and a size of 4 GiB or more are kept aside, by entry.
  static constexpr std::uint32_t BLOCK = 256;
  static constexpr std::size_t PACKED_NAME_MAX = 255;
  static constexpr std::uint32_t LARGE_SIZE = UINT32_MAX;
  static constexpr std::uint8_t KIND_BITS = 3, IS_DIR = 4, LONG_NAME = 8;
  struct Block {
    std::array<std::uint32_t, BLOCK> parent;
    std::array<std::uint32_t, BLOCK> size;
    std::array<std::uint16_t, BLOCK> name_end;
    std::array<std::uint8_t, BLOCK> flags;
    const char* names = nullptr;  // the block's first name, in a chunk
  };

  std::string_view long_name(std::uint32_t index) const;
  std::uint64_t large_size(std::uint32_t index) const;
  void append_name(Block& block, std::uint32_t slot, std::string_view name);

  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = 0;
  std::size_t chunk_size_ = 0;
  std::vector<std::pair<std::uint32_t, std::string>> long_names_;     // by entry
  std::vector<std::pair<std::uint32_t, std::uint64_t>> large_sizes_;  // by entry
  std::size_t size_ = 0;
};

}  // namespace bl
