#include "core/paths.h"

#include <algorithm>

#include "core/utf8.h"

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.push_back("/");
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t next = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, next - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = next + 1;
  }
  return parts;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

bool path_within(std::string_view path, std::string_view folder) {
  const auto p = path_components(path);
  const auto f = path_components(folder);
  return f.size() <= p.size() && std::equal(f.begin(), f.end(), p.begin());
}

std::string parent_path(std::string_view path) {
  auto parts = path_components(path);
  const bool absolute = !parts.empty() && parts.front() == "/";
  if (parts.size() <= (absolute ? 1u : 0u)) return absolute ? "/" : std::string(path);
  parts.pop_back();
  if (parts.empty()) return ".";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i];
  }
  return out;
}

bool has_parent(std::string_view path) { return !same_path(parent_path(path), path); }

std::string file_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty()) return std::string(path);
  return std::string(parts.back());
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  while (name.starts_with('/')) name.remove_prefix(1);
  out += name;
  return out;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}
