#include "core/paths.h"

#include "core/unicode.h"

#include <algorithm>

namespace bl {

namespace {

// Yields the components path_components lists, one at a time, without allocating.
struct ComponentWalker {
  std::string_view path;
  std::size_t pos = 0;

  // The next component, or an empty view at the end.
  std::string_view next() {
    if (pos == 0 && path.starts_with('/')) {
      pos = 1;
      return path.substr(0, 1);
    }
    while (pos < path.size()) {
      const std::size_t end = std::min(path.find('/', pos), path.size());
      const std::string_view part = path.substr(pos, end - pos);
      pos = end + 1;
      if (!part.empty() && part != ".") return part;
    }
    return {};
  }
};

// No empty or "." component and no trailing "/": its components are its own substrings, so its
// parent and name are read off its text (deep trees ask them of paths of thousands of levels).
bool plainly_spelt(std::string_view path) {
  if (path.empty() || (path.size() > 1 && path.ends_with('/'))) return false;
  if (path == "." || path.starts_with("./") || path.ends_with("/.")) return false;
  return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  ComponentWalker walker{path};
  for (std::string_view part = walker.next(); !part.empty(); part = walker.next()) parts.push_back(part);
  return parts;
}

bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  ComponentWalker x{a}, y{b};
  for (;;) {
    const std::string_view p = x.next(), q = y.next();
    if (p != q) return false;
    if (p.empty()) return true;
  }
}

std::string path_key(std::string_view path) {
  std::string key;  // the walker gives "/" first for an absolute path
  ComponentWalker walker{path};
  for (std::string_view part = walker.next(); !part.empty(); part = walker.next()) {
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return key;
}

bool path_within(std::string_view path, std::string_view folder) {
  ComponentWalker x{path}, y{folder};
  for (;;) {
    const std::string_view f = y.next();
    if (f.empty()) return true;
    if (x.next() != f) return false;
  }
}

std::vector<std::string_view> components_below(std::string_view path, std::string_view folder) {
  ComponentWalker x{path}, y{folder};
  for (std::string_view f = y.next(); !f.empty(); f = y.next())
    if (x.next() != f) return {};
  std::vector<std::string_view> parts;
  for (std::string_view part = x.next(); !part.empty(); part = x.next()) parts.push_back(part);
  return parts;
}

std::string parent_path(std::string_view path) {
  if (plainly_spelt(path)) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
  }
  auto parts = path_components(path);
  const bool absolute = !parts.empty() && parts.front() == "/";
  if (parts.size() <= (absolute ? 1u : 0u)) return absolute ? "/" : std::string(path);
  parts.pop_back();
  if (parts.empty()) return ".";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "/") {
      out.push_back('/');  // only ever the first component
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i];
  }
  return out;
}

bool has_parent(std::string_view path) { return !same_path(parent_path(path), path); }

std::string file_name(std::string_view path) {
  if (plainly_spelt(path) && path != "/") return std::string(path.substr(path.rfind('/') + 1));
  const auto parts = path_components(path);
  if (parts.empty()) return std::string(path);
  return std::string(parts.back());
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  if (out.back() != '/') out += '/';
  while (name.starts_with('/')) name.remove_prefix(1);
  out += name;
  return out;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower_text(name.substr(dot + 1));
}

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t code_point = 0;
    const std::size_t len = decode_utf8(bytes, code_point);
    if (code_point == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(0, len));
    bytes.remove_prefix(len);
  }
  return out;
}

std::string display_line(std::string_view bytes) {
  // Most names are printable ASCII, which shows as it is.
  if (std::ranges::all_of(bytes, [](char c) { return c >= 0x20 && c < 0x7F; })) return std::string(bytes);
  std::string out = display_text(bytes);
  // A newline or other control character would break the line or hide itself: shown as "?".
  // Replaced bytes are ASCII or C1 (two bytes, U+0080..U+009F), never part of another character.
  std::string line;
  line.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x20 || byte == 0x7F) {
      line += '?';
    } else if (byte == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0) {
      line += '?';
      ++i;
    } else {
      line += out[i];
    }
  }
  return line;
}

std::string path_display_name(std::string_view path) {
  const std::string name = file_name(path);
  return display_line(name.empty() ? path : std::string_view(name));
}

std::string case_folded_path(std::string_view path) { return join_path(parent_path(path), lower_text(file_name(path))); }

}  // namespace bl
