#include "archive/archive.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

namespace bl {

namespace {

// Calls `each` with the components of a full name split at every "/" (none for ""), so that
// joining them again gives the name back byte for byte.
template <typename Each>
void for_each_component(std::string_view name, Each&& each) {
  if (name.empty()) return;
  for (std::size_t at = 0;;) {
    const std::size_t slash = name.find('/', at);
    if (slash == std::string_view::npos) return each(name.substr(at));
    each(name.substr(at, slash - at));
    at = slash + 1;
  }
}

// The names from `folder` up to (not including) `stop`, joined with "/" and followed by `last`.
std::string joined_up_to(const ArchiveIndex& index, std::uint32_t folder, std::uint32_t stop, std::string_view last) {
  std::vector<std::string_view> parts;
  for (std::uint32_t at = folder; at != stop && at != ArchiveIndex::ROOT; at = index.folders[at].parent)
    parts.push_back(name_text(index, index.folders[at].name));
  std::string out;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    out += *part;
    out += '/';
  }
  out += last;
  return out;
}

std::string folder_key(std::uint32_t parent, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
  key += name;
  return key;
}

ArchiveIndex index_of(std::span<const ArchiveEntry> entries) {
  ArchiveIndexBuilder builder;
  for (const ArchiveEntry& entry : entries) builder.add(entry);
  return builder.take();
}

}  // namespace

ArchiveIndex::ArchiveIndex(std::initializer_list<ArchiveEntry> entries) : ArchiveIndex(index_of(entries)) {}
ArchiveIndex::ArchiveIndex(const std::vector<ArchiveEntry>& entries) : ArchiveIndex(index_of(entries)) {}

ArchiveEntry ArchiveIndex::at(std::size_t index) const {
  const Record& record = records.at(index);
  return {joined_up_to(*this, record.folder, ROOT, name_text(*this, record.name)), record.size,
          modified_time(record), record.is_dir, lookup_name(*this, index)};
}

void ArchiveIndexBuilder::reserve(std::size_t records, std::size_t name_bytes) {
  index_.records.reserve(records);
  index_.names.reserve(name_bytes);
}

ArchiveIndex::Name ArchiveIndexBuilder::keep(std::string_view name) {
  constexpr std::uint64_t MOST_AT = (std::uint64_t{1} << 40) - 1, MOST_SIZE = (std::uint64_t{1} << 24) - 1;
  if (name.size() > MOST_SIZE || index_.names.size() > MOST_AT) throw std::length_error("archive name too long");
  ArchiveIndex::Name kept;
  kept.at = index_.names.size();
  kept.size = name.size();
  index_.names += name;
  return kept;
}

std::uint32_t ArchiveIndexBuilder::child_folder(std::uint32_t parent, std::string_view name) {
  const auto [found, added] =
      folder_by_key_.try_emplace(folder_key(parent, name), static_cast<std::uint32_t>(index_.folders.size()));
  if (added) {
    if (index_.folders.size() == UINT32_MAX) throw std::length_error("too many folders in the archive");
    index_.folders.push_back({keep(name), parent});
  }
  return found->second;
}

void ArchiveIndexBuilder::add(const ArchiveEntry& entry) {
  if (entry.name.empty()) return;
  std::uint32_t folder = ArchiveIndex::ROOT;
  std::optional<std::string_view> last;
  for_each_component(entry.name, [&](std::string_view part) {
    if (last) folder = child_folder(folder, *last);
    last = part;
  });
  // A folder entry is a folder of the tree as well, for the entries below it.
  const ArchiveIndex::Name name = entry.is_dir ? index_.folders[child_folder(folder, *last)].name : keep(*last);
  index_.records.push_back({entry.size, entry.modified.value_or(ArchiveIndex::NO_TIME), name, folder, entry.is_dir});
  const std::string_view stored = entry.stored.empty() ? std::string_view(entry.name) : entry.stored;
  if (stored != entry.name) index_.stored.emplace_back(index_.records.size() - 1, stored);
}

ArchiveIndex ArchiveIndexBuilder::take() {
  folder_by_key_ = {};
  index_.names.shrink_to_fit();
  index_.folders.shrink_to_fit();
  index_.records.shrink_to_fit();
  index_.stored.shrink_to_fit();
  return std::move(index_);
}

std::string_view name_text(const ArchiveIndex& index, ArchiveIndex::Name name) {
  return std::string_view(index.names).substr(name.at, name.size);
}

std::string path_below(const ArchiveIndex& index, std::size_t record, std::uint32_t folder) {
  const ArchiveIndex::Record& held = index.records[record];
  return joined_up_to(index, held.folder, folder, name_text(index, held.name));
}

std::string lookup_name(const ArchiveIndex& index, std::size_t record) {
  const auto found = std::ranges::lower_bound(index.stored, record, {}, &std::pair<std::size_t, std::string>::first);
  if (found != index.stored.end() && found->first == record) return found->second;
  return path_below(index, record, ArchiveIndex::ROOT);
}

std::optional<std::uint32_t> child_folder(const ArchiveIndex& index, std::uint32_t parent, std::string_view name) {
  // Children come after their parent.
  for (std::size_t at = parent + 1; at < index.folders.size(); ++at)
    if (index.folders[at].parent == parent && name_text(index, index.folders[at].name) == name)
      return static_cast<std::uint32_t>(at);
  return std::nullopt;
}

std::optional<std::uint32_t> find_folder(const ArchiveIndex& index, std::string_view inner) {
  std::optional<std::uint32_t> folder = ArchiveIndex::ROOT;
  for_each_component(inner, [&](std::string_view part) {
    if (folder) folder = child_folder(index, *folder, part);
  });
  return folder;
}

std::optional<std::size_t> find_file(const ArchiveIndex& index, std::string_view inner) {
  std::optional<std::uint32_t> folder = ArchiveIndex::ROOT;
  std::optional<std::string_view> last;
  for_each_component(inner, [&](std::string_view part) {
    if (last && folder) folder = child_folder(index, *folder, *last);
    last = part;
  });
  if (!last || !folder) return std::nullopt;
  for (std::size_t at = 0; at < index.records.size(); ++at) {
    const ArchiveIndex::Record& record = index.records[at];
    if (record.folder == *folder && !record.is_dir && name_text(index, record.name) == *last) return at;
  }
  return std::nullopt;
}

}  // namespace bl
