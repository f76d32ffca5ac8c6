#include "briskops/planned_entries.h"

#include <algorithm>
#include <cstring>

namespace bl {

namespace {
// Chunks start small for the many small plans and grow to this; each holds a whole block's names.
constexpr std::size_t FIRST_CHUNK = 64 * 1024;
constexpr std::size_t LAST_CHUNK = 1024 * 1024;

template <typename Value>
const Value& kept_aside(const std::vector<std::pair<std::uint32_t, Value>>& aside, std::uint32_t index) {
  return std::ranges::lower_bound(aside, index, {}, &std::pair<std::uint32_t, Value>::first)->second;
}
}  // namespace

void PlannedEntries::push_back(const PlannedEntry& entry) {
  const auto index = static_cast<std::uint32_t>(size_);
  const std::uint32_t slot = index % BLOCK;
  if (slot == 0) blocks_.push_back(std::make_unique<Block>());
  Block& block = *blocks_.back();
  block.parent[slot] = entry.parent;
  if (entry.size >= LARGE_SIZE) large_sizes_.emplace_back(index, entry.size);
  block.size[slot] = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.size, LARGE_SIZE));
  block.flags[slot] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(entry.kind) | (entry.is_dir ? IS_DIR : 0));
  if (entry.name.size() > PACKED_NAME_MAX) {
    block.flags[slot] |= LONG_NAME;
    long_names_.emplace_back(index, entry.name);
    append_name(block, slot, {});
  } else {
    append_name(block, slot, entry.name);
  }
  ++size_;
}

// A block's names lie in one chunk: when the chunk is full, the names the block has so far move
// to a new one with it.
void PlannedEntries::append_name(Block& block, std::uint32_t slot, std::string_view name) {
  const std::uint16_t start = slot == 0 ? 0 : block.name_end[slot - 1];
  if (chunks_.empty() || chunk_used_ + name.size() > chunk_size_) {
    chunk_size_ = chunks_.empty() ? FIRST_CHUNK : std::min(2 * chunk_size_, LAST_CHUNK);
    auto chunk = std::make_unique_for_overwrite<char[]>(chunk_size_);
    if (start > 0) std::memcpy(chunk.get(), block.names, start);
    block.names = chunk.get();
    chunk_used_ = start;
    chunks_.push_back(std::move(chunk));
  } else if (slot == 0) {
    block.names = chunks_.back().get() + chunk_used_;
  }
  if (!name.empty()) std::memcpy(chunks_.back().get() + chunk_used_, name.data(), name.size());
  chunk_used_ += name.size();
  block.name_end[slot] = static_cast<std::uint16_t>(start + name.size());
}

std::string_view PlannedEntries::long_name(std::uint32_t index) const { return kept_aside(long_names_, index); }

std::uint64_t PlannedEntries::large_size(std::uint32_t index) const { return kept_aside(large_sizes_, index); }

}  // namespace bl
