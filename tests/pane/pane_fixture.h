// Shared helpers for the pane tests: hand-made rows and the names a tab shows.
#pragma once
#include "pane/pane.h"

#include <string>
#include <vector>

namespace bl {

inline PaneEntry make_row(std::string name, bool is_dir = false, std::uint64_t size = 0,
                          std::optional<std::int64_t> modified = std::nullopt, std::string extension = "") {
  PaneEntry row;
  row.folder = std::make_shared<const std::string>("/f");
  row.name = std::move(name);
  row.is_dir = is_dir;
  row.size = size;
  row.modified = modified;
  row.extension = std::move(extension);
  return row;
}

// A listing's rows or a tab's.
template <class Rows>
std::vector<std::string> row_names(const Rows& rows) {
  std::vector<std::string> out;
  for (const PaneEntry& row : rows) out.push_back(row.name);
  return out;
}

inline std::vector<std::string> names(const TabState& tab) { return row_names(tab.entries); }

// A local tab on `path` made the way new_tab_state makes one, but not listed yet.
inline TabState unlisted_tab(std::string path) {
  TabState tab;
  tab.path = std::move(path);
  return tab;
}

inline constexpr const char* REMOTE_ROOT = "/REMOTE/sftp/nas_22";
inline constexpr const char* ARCHIVE_ROOT = "/ARCHIVE/3";

// A connection as ann@nas:22 over `fs`, starting in /home/ann.
inline RemoteLocation remote_location(std::shared_ptr<RemoteFs> fs, RemoteProtocol protocol = RemoteProtocol::Sftp) {
  RemoteParams params;
  params.host = "nas";
  params.username = "ann";
  params.root_path = "/home/ann/";
  params.port = 22;
  params.protocol = protocol;
  return RemoteLocation{params, REMOTE_ROOT, std::move(fs)};
}

// A remote tab on `path` of that connection, not listed yet.
inline TabState remote_tab(std::shared_ptr<RemoteFs> fs, std::string path,
                           RemoteProtocol protocol = RemoteProtocol::Sftp) {
  TabState tab = unlisted_tab(std::move(path));
  tab.location = remote_location(std::move(fs), protocol);
  return tab;
}

// An archive tab on `path` browsing `archive_path` with the given entries.
inline TabState archive_tab(std::string archive_path, std::vector<ArchiveEntry> entries, std::string path) {
  TabState tab = unlisted_tab(std::move(path));
  tab.location = ArchiveView{std::move(archive_path), ARCHIVE_ROOT, std::move(entries)};
  return tab;
}

}  // namespace bl
